// UnZip32.so: the nine exports over the ZIP reader. Prints with "-p", extracts with "-x".
#include "Exports.h"
#include "ZipReader.h"

namespace {

std::unique_ptr<arc::Reader> CreateReader() { return std::make_unique<zip::Reader>(); }

const arc::Format kZipFormat{
    "ZIP", &CreateReader, "-p", "-x", nullptr, nullptr, &zip::LooksLikeZip, true, true,
};

}  // namespace

ARCHIVER_DEFINE_EXPORTS(UnZip, kZipFormat)
