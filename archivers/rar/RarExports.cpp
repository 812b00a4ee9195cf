// The ten exports of UnRar32.so: the shared command and query layer over the RAR reader.
#include "Exports.h"
#include "RarFormat.h"

namespace rarkind {
namespace {

const arc::Format kFormat{
    .kind = "RAR",
    .create = &CreateReader,
    .printWord = "p",
    .extractWord = "x",
    .testWord = "t",
    .check = &LooksLikeRar,
};

}  // namespace
}  // namespace rarkind

ARCHIVER_DEFINE_EXPORTS(UnRar, rarkind::kFormat)
