/*
 * Decrypts the encrypted data of ZIP members, either with the password-stirred three-key cipher or
 * with AES in counter mode plus an HMAC. BeginDecryption picks the scheme, reads the header in
 * front of the data, tests the password against it and fills a Decrypting with the cipher object
 * and the byte range left to decrypt. The caller then passes that range through Apply in order,
 * since both ciphers carry their key state from byte to byte. Finish comes last and gives the
 * verdict on the authentication code, which only AES has.
 */
#include "ZipCrypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Reasons.h"
#include "Secret.h"
#include "ZipRecords.h"

namespace zip {
namespace {

int ReadError(std::string& reason) {
    reason = arc::Reason(arc::Why::ReadError);
    return arc::kErrOpen;
}

// The traditional PKWARE encryption: three 32-bit keys stirred by every plain byte through the
// CRC-32 table and a linear congruence. zlib's table is the one the format means.
class Traditional final : public Decryption {
public:
    explicit Traditional(std::string_view password) {
        for (char c : password) Stir(static_cast<unsigned char>(c));
    }
    // The current keys are enough to decrypt the rest of the member without the password, so they
    // must not outlive the object.
    ~Traditional() override { arc::Wipe(keys_, sizeof keys_); }
    void Apply(unsigned char* p, std::size_t n) override {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t t = (keys_[2] | 2) & 0xFFFF;
            // The product is at most 65535 * 65534, which still fits in 32 bits; its second byte
            // is the key stream byte.
            p[i] = static_cast<unsigned char>(p[i] ^ ((t * (t ^ 1)) >> 8));
            // p[i] is plain by now. Stirring the encrypted byte instead would garble everything
            // after it.
            Stir(p[i]);
        }
    }
    int Finish(std::string&) override { return arc::kOk; }

private:
    static std::uint32_t Crc(std::uint32_t crc, unsigned char b) { return Table()[(crc ^ b) & 0xFF] ^ (crc >> 8); }
    static const z_crc_t* Table() {
        static const z_crc_t* table = get_crc_table();
        return table;
    }
    void Stir(unsigned char c) {
        // The order matters: each key is updated from the new value of the one before it, and the
        // arithmetic wraps at 32 bits.
        keys_[0] = Crc(keys_[0], c);
        keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
        keys_[2] = Crc(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
    }
    std::uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// WinZip AES: AES in counter mode with a 128-bit little-endian counter that starts at 1, and an
// HMAC-SHA1 over the encrypted bytes whose first 10 bytes follow the data. libcrypto makes the
// key stream (AES on the counter blocks, many blocks per call) and the HMAC.
class WinZipAes final : public Decryption {
public:
    // The libcrypto free functions accept null, so this also cleans up after a Start that stopped
    // halfway.
    ~WinZipAes() override {
        EVP_CIPHER_CTX_free(cipher_);
        EVP_MAC_CTX_free(mac_);
        EVP_MAC_free(macAlgo_);
        arc::Wipe(stream_, sizeof stream_);
        arc::Wipe(counter_, sizeof counter_);
    }
    // False when libcrypto cannot set up the cipher or the MAC.
    bool Start(const unsigned char* aesKey, const unsigned char* macKey, std::size_t keyLen,
               const unsigned char* code) {
        std::memcpy(code_, code, sizeof code_);
        const EVP_CIPHER* kind = keyLen == 16   ? EVP_aes_128_ecb()
                                 : keyLen == 24 ? EVP_aes_192_ecb()
                                                : EVP_aes_256_ecb();
        cipher_ = EVP_CIPHER_CTX_new();
        // Refill passes whole blocks only and never makes a final call, so there is nothing to
        // pad.
        if (!cipher_ || EVP_EncryptInit_ex(cipher_, kind, nullptr, aesKey, nullptr) != 1 ||
            EVP_CIPHER_CTX_set_padding(cipher_, 0) != 1)
            return false;
        macAlgo_ = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        mac_ = macAlgo_ ? EVP_MAC_CTX_new(macAlgo_) : nullptr;
        char digest[] = "SHA1";
        // Length 0 makes libcrypto measure the string itself; the digest name sits in an array
        // because the parameter takes a non-const pointer.
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        return mac_ && EVP_MAC_init(mac_, macKey, keyLen, params) == 1;
    }
    void Apply(unsigned char* p, std::size_t n) override {
        // The code is over the encrypted bytes, so it sees them before they are decrypted.
        if (EVP_MAC_update(mac_, p, n) != 1) failed_ = true;
        while (n > 0) {
            // Key stream left from one call serves the next, so the data may be split anywhere: 20
            // bytes make 2 blocks, and the 12 unused bytes start the following call.
            if (used_ == filled_ && !Refill(n)) {
                // Apply cannot return an error, so the flag stays set and Finish reports it; the
                // bytes not reached remain encrypted.
                failed_ = true;
                return;
            }
            const std::size_t take = std::min(n, filled_ - used_);
            for (std::size_t i = 0; i < take; ++i) p[i] ^= stream_[used_ + i];
            used_ += take;
            p += take;
            n -= take;
        }
    }
    int Finish(std::string& reason) override {
        unsigned char full[EVP_MAX_MD_SIZE];
        std::size_t len = 0;
        // Finalising ends the MAC, so Finish is for one call, after the last Apply.
        if (failed_ || EVP_MAC_final(mac_, full, &len, sizeof full) != 1 || len < sizeof code_) {
            reason = arc::Reason(arc::Why::ZipAesFailed);
            return arc::kErrInternal;
        }
        // Only the first 10 of the HMAC's 20 bytes are stored. The comparison takes the same time
        // wherever the bytes differ.
        const bool same = CRYPTO_memcmp(full, code_, sizeof code_) == 0;
        arc::Wipe(full, sizeof full);
        if (!same) {
            reason = arc::Reason(arc::Why::ZipAuthentication);
            return arc::kErrData;
        }
        return arc::kOk;
    }

private:
    static constexpr std::size_t kBlocks = 256;
    // The next key stream, enough for `want` bytes where the buffer allows.
    bool Refill(std::size_t want) {
        // Rounded up to whole blocks and capped at 256, so one refill gives at most 4096 bytes and
        // Apply loops for more.
        const std::size_t blocks = std::min(kBlocks, (want + 15) / 16);
        for (std::size_t b = 0; b < blocks; ++b) {
            // Adds one with carry from the lowest byte: FF 00 becomes 00 01. Counting before the
            // copy makes the first block 1, not 0.
            for (unsigned char& c : counter_)
                if (++c != 0) break;
            std::memcpy(stream_ + 16 * b, counter_, 16);
        }
        int outLen = 0;
        const int inLen = static_cast<int>(blocks * 16);
        // Encrypts the counter blocks in place, turning them into key stream.
        if (EVP_EncryptUpdate(cipher_, stream_, &outLen, stream_, inLen) != 1 || outLen != inLen) return false;
        used_ = 0;
        filled_ = blocks * 16;
        return true;
    }

    EVP_CIPHER_CTX* cipher_ = nullptr;
    EVP_MAC* macAlgo_ = nullptr;
    EVP_MAC_CTX* mac_ = nullptr;
    unsigned char counter_[16] = {};
    unsigned char stream_[kBlocks * 16];
    // Equal at the start, which forces a Refill before the uninitialised stream_ is read.
    std::size_t used_ = 0, filled_ = 0;
    unsigned char code_[10] = {};
    bool failed_ = false;
};

constexpr std::size_t kTraditionalHeader = 12;
constexpr std::size_t kAesVerifier = 2, kAesCode = 10;
constexpr unsigned kAesIterations = 1000;

int BeginTraditional(const Volumes& files, std::uint64_t dataStart, const Item& item, std::uint16_t localTime,
                     std::string_view password, Decrypting& out, std::string& reason) {
    // Also keeps the subtraction for out.size from wrapping below zero.
    if (item.packed < kTraditionalHeader) {
        reason = arc::Reason(arc::Why::ZipEncryptedShort);
        return arc::kErrData;
    }
    unsigned char head[kTraditionalHeader];
    if (!files.Read(dataStart, head, sizeof head)) return ReadError(reason);
    auto t = std::make_unique<Traditional>(password);
    // Besides revealing the check byte, this advances the keys past the header; the same object
    // must go on to decrypt the data.
    t->Apply(head, sizeof head);
    // The last header byte repeats the CRC's high byte; a writer that did not know the CRC yet
    // (data descriptor) puts the time's high byte there instead. Either rejects 255 of 256 wrong
    // passwords; the rest fail when the data is decoded.
    const unsigned char check = head[kTraditionalHeader - 1];
    arc::Wipe(head, sizeof head);
    // A CRC of A1B2C3D4 needs check byte A1; with the descriptor flag, a time of 6B20 also admits
    // 6B.
    const bool fits = check == static_cast<unsigned char>(item.crc >> 24) ||
                      ((item.flags & kFlagDescriptor) && check == static_cast<unsigned char>(localTime >> 8));
    if (!fits) {
        reason = arc::Reason(arc::Why::WrongPassword);
        return arc::kErrPassword;
    }
    // `out` is filled only once the password has passed; the error returns leave it untouched.
    out.decryption = std::move(t);
    out.start = dataStart + kTraditionalHeader;
    out.size = item.packed - kTraditionalHeader;
    out.checkCrc = true;
    out.authenticated = false;
    return arc::kOk;
}

int BeginAes(const Volumes& files, std::uint64_t dataStart, const Item& item, std::string_view password,
             Decrypting& out, std::string& reason) {
    if (item.aesStrength < 1 || item.aesStrength > 3) {
        reason = arc::Reason(arc::Why::ZipAesStrength, {item.aesStrength});
        return arc::kErrUnsupported;
    }
    const std::size_t keyLen = 8 + 8 * std::size_t{item.aesStrength};  // 16, 24, 32
    // Salts are 8, 12 or 16 bytes, so `head` has room for the longest one and the verifier.
    const std::size_t saltLen = keyLen / 2;
    // With 256-bit keys the overhead is 16 + 2 + 10 = 28 bytes, so 100 packed bytes hold 72 of
    // data. Less than the overhead would wrap the sizes and offsets below.
    if (item.packed < saltLen + kAesVerifier + kAesCode) {
        reason = arc::Reason(arc::Why::ZipEncryptedShortAes);
        return arc::kErrData;
    }
    unsigned char head[16 + kAesVerifier], code[kAesCode];
    if (!files.Read(dataStart, head, saltLen + kAesVerifier) ||
        !files.Read(dataStart + item.packed - kAesCode, code, sizeof code))
        return ReadError(reason);
    // Two keys and the password verifier, from PBKDF2-HMAC-SHA1 over the salt.
    unsigned char keys[2 * 32 + kAesVerifier];
    // Laid out as AES key, MAC key, verifier: 34 bytes for strength 1, and 66 for strength 3,
    // which fills the buffer.
    const std::size_t keysLen = 2 * keyLen + kAesVerifier;
    if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), head, static_cast<int>(saltLen),
                               kAesIterations, static_cast<int>(keysLen), keys) != 1) {
        reason = arc::Reason(arc::Why::ZipAesKey);
        return arc::kErrInternal;
    }
    // Wipes the derived keys on every return from here on, including the successful one.
    struct WipeKeys {
        unsigned char* p;
        std::size_t n;
        ~WipeKeys() { arc::Wipe(p, n); }
    } wipe{keys, sizeof keys};
    // Two bytes let about one wrong password in 65536 through; that one fails later, at the HMAC
    // in Finish.
    if (CRYPTO_memcmp(keys + 2 * keyLen, head + saltLen, kAesVerifier) != 0) {
        reason = arc::Reason(arc::Why::WrongPassword);
        return arc::kErrPassword;
    }
    auto aes = std::make_unique<WinZipAes>();
    if (!aes->Start(keys, keys + keyLen, keyLen, code)) {
        reason = arc::Reason(arc::Why::ZipAesSetup);
        return arc::kErrInternal;
    }
    out.decryption = std::move(aes);
    out.start = dataStart + saltLen + kAesVerifier;
    out.size = item.packed - saltLen - kAesVerifier - kAesCode;
    out.checkCrc = item.aesVersion != 2;  // AE-2 stores no CRC-32
    out.authenticated = true;
    return arc::kOk;
}

}  // namespace

int BeginDecryption(const Volumes& files, std::uint64_t dataStart, const Item& item, std::uint16_t localTime,
                    std::string_view password, Decrypting& out, std::string& reason) {
    return item.aes ? BeginAes(files, dataStart, item, password, out, reason)
                    : BeginTraditional(files, dataStart, item, localTime, password, out, reason);
}

}  // namespace zip
