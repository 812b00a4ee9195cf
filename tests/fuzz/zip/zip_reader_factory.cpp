#include "FuzzedReader.h"
#include "ZipReader.h"

// With a password, so encrypted members go through the decryption stage too (the seeds made with
// "secret" decrypt; anything else fails its check byte, verifier or authentication code).
std::unique_ptr<arc::Reader> FuzzedReader() {
    auto reader = std::make_unique<zip::Reader>();
    reader->SetPassword("secret");
    return reader;
}
const char* const kFuzzedExtension = ".zip";
