#pragma once
// The CAB format module: lists cabinets from our own walk over their headers, decodes stored and
// MSZIP folders itself (zlib), and hands LZX, Quantum and folders that span cabinets to
// libmspack, with file access of our own (libmspack reads the archive through us and writes
// only into the caller's Sink).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Format.h"

namespace cab {

std::unique_ptr<arc::Reader> CreateReader();

// CheckArchive: true when the file opens as a cabinet (or holds one after a stub).
bool CheckCabinet(const std::string& path);

// Limits that keep a hostile cabinet from costing unbounded time or memory.
struct Limits {
    std::size_t memory = 256u << 20;          // bytes libmspack may hold at once
    std::uint64_t searchMaxFile = 64u << 20;  // larger files are searched for a cabinet no further
    unsigned maxEmbedded = 64;                // cabinets kept from one searched file
    unsigned maxParts = 256;                  // cabinets in one set
    // Decoding spent on reaching files (bytes of a folder decoded before a file starts): this
    // much plus four times the listed files' sizes.
    std::uint64_t reachBase = 256u << 20;
};

// The same reader with other limits (tests use small ones).
std::unique_ptr<arc::Reader> CreateReaderWithLimits(const Limits& limits);

}  // namespace cab
