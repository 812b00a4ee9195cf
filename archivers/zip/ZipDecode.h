#pragma once
// Streams one member's data through its method's decoder, never handing the sink more than the
// declared size, and checks size and CRC-32 at the end.
#include <cstdint>
#include <string>

#include "Format.h"
#include "ZipReader.h"
#include "ZipVolumes.h"

namespace zip {

struct Decrypting;

// `dataStart` is where the member's compressed data starts in `files` (after its local header).
// For an encrypted member `crypt` says where its encrypted data lies and decrypts it as it is
// read; the authentication code (AES) is checked before the size and CRC-32.
int DecodeData(const Volumes& files, std::uint64_t dataStart, const Item& item, arc::Sink& sink, std::string& reason,
               Decrypting* crypt = nullptr);

}  // namespace zip
