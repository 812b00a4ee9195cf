// The ten exports of Un7z32.so: the shared command and query layer over the 7z reader.
#include "Exports.h"
#include "SevenZipFormat.h"

namespace sevenzip {
namespace {

std::unique_ptr<arc::Reader> Create() { return CreateReader(); }

const arc::Format kFormat{
    .kind = "7Z",
    .create = &Create,
    .printWord = "p",
    .extractWord = "x",
    .testWord = "t",
    .check = &LooksLike7z,
};

}  // namespace
}  // namespace sevenzip

ARCHIVER_DEFINE_EXPORTS(Un7z, sevenzip::kFormat)
