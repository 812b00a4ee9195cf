// The exports of UnZip32.so over the ZIP reader. Prints with "-p", extracts with "-x", tests with "-t".
#include "Exports.h"
#include "ZipReader.h"

namespace zip {
namespace {

std::unique_ptr<arc::Reader> CreateReader() { return std::make_unique<Reader>(); }

const arc::Format kFormat{
    .kind = "ZIP",
    .create = &CreateReader,
    .printWord = "-p",
    .extractWord = "-x",
    .testWord = "-t",
    .check = &LooksLikeZip,
    .decrypts = true,
    .listsInWindows = true,
};

}  // namespace
}  // namespace zip

ARCHIVER_DEFINE_EXPORTS(UnZip, zip::kFormat)
