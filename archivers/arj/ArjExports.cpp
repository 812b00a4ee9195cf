// The exports of UnArj32j.so: the shared command and query layer over the ARJ reader.
#include "ArjHeader.h"
#include "ArjReader.h"
#include "Exports.h"

namespace arj {
namespace {

bool LooksLikeArj(const std::string& path) {
    VolumeFile src;
    if (!src.Open(path)) return false;
    std::uint64_t offset = 0;
    Header main;
    return FindMainHeader(src, offset, main);
}

const arc::Format kFormat{
    .kind = "ARJ",
    .create = &CreateReader,
    .printWord = "p",
    .extractWord = "x",
    .testWord = "t",
    .check = &LooksLikeArj,
    .decrypts = true,
};

}  // namespace
}  // namespace arj

ARCHIVER_DEFINE_EXPORTS(Unarj, arj::kFormat)
