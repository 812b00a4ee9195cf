#pragma once
// Decrypting ZIP members: the traditional PKWARE encryption and WinZip AES (AE-1 and AE-2, 128,
// 192 and 256-bit keys). Decryption is one more stage between reading a member's packed bytes
// and decompressing them. AES, PBKDF2 and HMAC-SHA1 come from libcrypto.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ZipReader.h"
#include "ZipVolumes.h"

namespace zip {

// A member's encrypted data, decrypted as it is read.
class Decryption {
public:
    virtual ~Decryption() = default;
    // Decrypts the next `n` bytes of the member's encrypted data in place.
    virtual void Apply(unsigned char* p, std::size_t n) = 0;
    // Once every encrypted byte went through Apply: kOk, or kErrData with a reason when the data
    // fails its authentication code (AES).
    virtual int Finish(std::string& reason) = 0;
};

// What BeginDecryption found: where the encrypted compressed data lies, and its decryption.
struct Decrypting {
    std::unique_ptr<Decryption> decryption;
    std::uint64_t start = 0, size = 0;
    bool checkCrc = true;        // AE-2 keeps no CRC-32: its authentication code is the check
    bool authenticated = false;  // AES: a wrong password cannot pass as damage (the HMAC decides)
};

// Reads the encryption header of `item`, whose data starts at `dataStart`, and tests the password
// against it. kOk; kErrPassword when the password does not fit (the reason says so); kErrData or
// kErrOpen when the header is missing; kErrUnsupported for an AES strength that does not exist.
// `localTime` is the local header's MS-DOS time: with a data descriptor the traditional check
// byte is its high byte.
int BeginDecryption(const Volumes& files, std::uint64_t dataStart, const Item& item, std::uint16_t localTime,
                    std::string_view password, Decrypting& out, std::string& reason);

}  // namespace zip
