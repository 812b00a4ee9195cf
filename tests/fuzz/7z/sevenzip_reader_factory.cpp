#include "FuzzedReader.h"
#include "SevenZipFormat.h"

// A lower memory bound than the library's, so libFuzzer's own limit is never the one that trips.
std::unique_ptr<arc::Reader> FuzzedReader() {
    larc::Limits limits;
    limits.memory = 256u << 20;
    return sevenzip::CreateReader(limits);
}
const char* const kFuzzedExtension = ".7z";
