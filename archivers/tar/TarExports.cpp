// The ten exports of UnTar32.so: the shared command and query layer over the tar family's reader.
#include "Exports.h"
#include "TarFormat.h"

namespace tarkind {
namespace {

const arc::Format kFormat{
    .kind = "TAR",
    .create = &CreateReader,
    .printWord = "p",
    .extractWord = "x",
    .testWord = "t",
    .check = &LooksLikeTar,
};

}  // namespace
}  // namespace tarkind

ARCHIVER_DEFINE_EXPORTS(UnTar, tarkind::kFormat)
