#include "FuzzedReader.h"
#include "RarFormat.h"

std::unique_ptr<arc::Reader> FuzzedReader() { return rarkind::CreateReader(); }
const char* const kFuzzedExtension = ".rar";
