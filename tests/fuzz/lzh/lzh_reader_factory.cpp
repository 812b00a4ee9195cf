#include "FuzzedReader.h"
#include "LzhFormat.h"

std::unique_ptr<arc::Reader> FuzzedReader() { return lzh::kFormat.create(); }
const char* const kFuzzedExtension = ".lzh";
