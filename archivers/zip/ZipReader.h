#pragma once
// The ZIP reader: finds the end records, reads the central directory (and nothing else) to list,
// and streams one member at a time after checking its local header against the directory.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FileSource.h"
#include "Format.h"
#include "Names.h"
#include "Secret.h"
#include "WindowPlan.h"
#include "ZipVolumes.h"

namespace arc {
class LocalClock;
}

namespace zip {

// What the directory says about one member, beyond what arc::Entry carries.
struct Item {
    std::string rawName;            // the stored name bytes of the central header
    std::uint64_t localOffset = 0;  // where its local header starts in the file (junk before already added;
                                    // in a split set, in the parts' run: see Volumes)
    std::uint32_t disk = 0;         // the part of a split set its local header is in
    std::uint64_t size = 0, packed = 0;
    std::uint32_t crc = 0;
    std::uint16_t versionMadeBy = 0, flags = 0, method = 0;  // method: the real one (AES: from 0x9901)
    std::uint32_t externalAttr = 0;
    bool aes = false;
    std::uint8_t aesStrength = 0;  // 1, 2, 3: 128, 192, 256-bit keys
    std::uint16_t aesVersion = 0;  // 1: AE-1; 2: AE-2, which stores no CRC-32
    bool strongEncryption = false;
    bool hasUid = false;
    std::uint32_t uid = 0, gid = 0;
    // Why the member must not be decoded even before its local header is read (for example its
    // data runs into another member's); empty when nothing is known against it.
    std::string refused;
};

// Method ids this reader knows by name.
const char* MethodName(std::uint16_t method);      // at most 7 bytes; nullptr for an unknown id
std::string MethodLongName(std::uint16_t method);  // for reasons: "Deflate64", "#200"
bool MethodDecodable(std::uint16_t method);

class Reader final : public arc::Reader {
public:
    Reader() = default;
    ~Reader() override;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    const arc::EntryList& Entries() const override { return entries_; }
    int Decode(std::size_t index, arc::Sink& sink, std::string& reason) override;
    bool ConcurrentDecode() const override { return true; }  // pread only, no shared position
    std::size_t WindowCount() const override { return plan_.Count(); }
    int LoadWindow(std::size_t window, std::string& reason) override;
    int Count(const std::string& path, std::uint64_t& count, std::string& reason) override;
    void SetPassword(std::string_view password) override { password_.Assign(password); }
    bool HasPassword() const override { return !password_.Empty(); }
    // A split set's parts, the last one (the archive opened) included.
    std::vector<std::string> Parts() const override { return volumes_.Paths(); }
    std::string Recovered() const override { return recovered_; }
    // The end record's comment.
    std::string Comment() const override { return arc::DecodeText(comment_, NamesPage()); }

    const arc::LargeVector<Item>& Items() const { return items_; }
    // Bytes of junk before the archive that its offsets do not count (self-extracting stubs).
    std::uint64_t Shift() const { return shift_; }

    // The end records and the central directory, without members' data: what CheckArchive asks.
    static bool Probe(const std::string& path);

protected:
    int OpenListing(const std::string& path, std::size_t window, std::string& reason) override;

private:
    struct EndRecord;
    enum class Zip64 { None, Found, Spanned };

    // Listing (ZipDirectory.cpp): the end records, then the central directory.
    int ReadEnd(std::uint64_t& cdStart, std::uint64_t& cdSize, std::uint64_t& count, bool& zip64, std::string& reason);
    bool ParseEnd(arc::Bytes record, std::uint64_t pos, EndRecord& r, bool& encryptedDirectory, bool& spanned) const;
    Zip64 ReadZip64(EndRecord& r, bool& encryptedDirectory) const;
    std::uint64_t DirectoryStart(const EndRecord& r, bool& encryptedDirectory) const;
    std::uint64_t SplitDirectoryStart(const EndRecord& r, std::string& missing);
    // A directory whose end record gives the wrong count or size (Recover), and the walk that
    // tells a sound one (HeadersFill).
    bool Recover(std::uint64_t& cdStart, std::uint64_t& cdSize, std::uint64_t& count);
    bool HeadersFill(std::uint64_t start, std::uint64_t end, std::uint64_t& count);
    // List: every entry. Survey: no entries kept, only the names' survey, the count and the
    // windows' starts. Window: at most `most` entries from directory position `from`, the
    // code page already chosen.
    enum class Walk { List, Survey, Window };
    int ReadDirectory(std::uint64_t cdStart, std::uint64_t cdSize, std::uint64_t count, bool zip64, std::string& reason,
                      Walk walk = Walk::List, std::uint64_t from = 0, std::size_t most = SIZE_MAX);
    int OpenAs(const std::string& path, Walk walk, std::string& reason);
    // ReadEnd, then ReadDirectory, taking the directory as it is when the end record is wrong.
    int ReadListing(std::uint64_t& cdStart, std::uint64_t& cdSize, std::uint64_t& count, bool& zip64, Walk walk,
                    std::string& reason);
    // `describe`: make the listed entry's name, time and texts; a survey walk, which keeps only
    // the item's offset and the names' survey, goes without.
    int AddCentral(arc::Bytes header, arc::LocalClock& clock, std::string& reason, bool describe = true);
    // Once the directory is read: the code page of the names that are neither flagged as UTF-8
    // nor UTF-8, and those names decoded again when it is not CP932.
    void SettleLegacyNames(std::optional<arc::CodePage> chosen = std::nullopt);

    bool OpenFile(const std::string& path, std::string& reason);
    // Forgets what is listed: before a listing, and after a failed one, which keeps nothing.
    void DropListing() {
        entries_.clear();
        items_.clear();
    }
    // `tail`: where the data of the last member in the file order must end at the latest (the
    // next window's first member, or the directory).
    void MarkOverlaps(std::uint64_t tail);
    void ResolveLinks();
    // Reads the local header of item i and gives the file offset of its data.
    int CheckLocal(std::size_t i, std::uint64_t& dataStart, std::uint16_t& localTime, std::string& reason) const;
    // In a split set: the part that `length` bytes of item i from `at` need and that is missing.
    int CheckParts(const Item& it, std::uint64_t at, std::uint64_t length, std::string& reason) const;
    int DecodeEncrypted(std::size_t i, std::uint64_t dataStart, std::uint16_t localTime, arc::Sink& sink,
                        std::string& reason);

    arc::FileSource file_;             // the archive opened (a split set's last part)
    Volumes volumes_;                  // every file the members are read from
    arc::NameSurvey survey_;           // while listing
    std::vector<std::size_t> legacy_;  // while listing: items whose names wait for the code page
    arc::CodePage page_ = arc::CodePage::Cp932;
    std::uint64_t shift_ = 0;
    std::uint64_t dataLimit_ = 0;  // members' data ends before this (the central directory's start)
    arc::EntryList entries_;
    arc::LargeVector<Item> items_;
    std::vector<std::uint64_t> nextStart_;  // per item: where the next member (or the directory) starts
    arc::Secret password_;
    // Listing in windows: each window's first central header and its member's local header.
    struct WindowStart {
        std::uint64_t directoryPos, localOffset;
    };
    arc::WindowPlan<WindowStart> plan_;
    bool inOrder_ = true;  // every member's local header after the one before in the directory
    std::uint64_t cdStart_ = 0, cdSize_ = 0;
    // What the end record taken (a single archive's) says, for Recover.
    struct Told {
        std::uint64_t count, size, offset, dirEnd;
    };
    std::optional<Told> end_;
    std::string recovered_;  // Recovered(): what was wrong with the end record
    std::string comment_;    // the end record's comment, as stored
};

// Decides CheckArchive: the end records are there and the central directory they point at parses.
bool LooksLikeZip(const std::string& path);

}  // namespace zip
