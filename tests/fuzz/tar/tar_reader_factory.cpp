#include "FuzzedReader.h"
#include "TarFormat.h"

std::unique_ptr<arc::Reader> FuzzedReader() { return tarkind::CreateReader(); }
const char* const kFuzzedExtension = ".tar";
