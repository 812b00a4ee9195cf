// The nine exports of UnArj32j.so: the shared command and query layer over the ARJ reader.
#include "ArjHeader.h"
#include "ArjReader.h"
#include "Exports.h"

namespace {

bool LooksLikeArj(const std::string& path) {
    arj::FileSource src;
    if (!src.Open(path)) return false;
    std::uint64_t offset = 0;
    arj::Header main;
    return arj::FindMainHeader(src, offset, main);
}

const arc::Format kArjFormat{
    "ARJ", &arj::CreateReader, "p", "x", nullptr, nullptr, &LooksLikeArj, true,
};

}  // namespace

ARCHIVER_DEFINE_EXPORTS(Unarj, kArjFormat)
