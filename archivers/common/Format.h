#pragma once
// What one archive format supplies to become an archiver library: a reader that opens an
// archive, lists its entries and streams one entry's data. Everything else (the exports,
// the command language, the handle table, name rules and the safe extraction writer) is shared
// and lives beside this header.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "LargePages.h"
#include "Names.h"
#include "Secret.h"
#include "archiver.h"

namespace arc {

// The result codes of archiver.h under the names the libraries' code uses; their meanings are
// there.
enum Result : int {
    kOk = ARCHIVER_OK,
    kErrCommand = ARCHIVER_BAD_COMMAND,
    kErrOpen = ARCHIVER_CANNOT_OPEN,
    kErrFormat = ARCHIVER_BAD_FORMAT,
    kErrNoMatch = ARCHIVER_NO_MATCH,
    kErrUnsafePath = ARCHIVER_UNSAFE_PATH,
    kErrUnsupported = ARCHIVER_UNSUPPORTED,
    kErrEncrypted = ARCHIVER_ENCRYPTED,
    kErrData = ARCHIVER_BAD_DATA,
    kErrWrite = ARCHIVER_CANNOT_WRITE,
    kErrMissingPart = ARCHIVER_MISSING_PART,
    kErrDestination = ARCHIVER_BAD_DESTINATION,
    kErrBuffer = ARCHIVER_BUFFER_TOO_SMALL,
    kErrInternal = ARCHIVER_INTERNAL,
    kErrCancelled = ARCHIVER_CANCELLED,
    kErrPassword = ARCHIVER_WRONG_PASSWORD,
    kRecovered = ARCHIVER_RECOVERED,  // everything done, reading around wrong records (Reader::Recovered)
    // Never returned by a command: the member was left out at the overwrite question's answer,
    // and its reason is its shown name.
    kSkipped = 0x100,
};

// Sets `reason` and gives `code` back, so that a refusal is one statement:
// `return Fail(kErrData, reason, "CRC error");`.
inline int Fail(int code, std::string& reason, std::string text) {
    reason = std::move(text);
    return code;
}

// Special: a device, FIFO or socket the archive stores (listed, never written); its `mode` keeps
// the file type bits (S_IFCHR ...) besides the permission bits.
enum class EntryType : std::uint8_t { File, Folder, Symlink, Special };

// One entry as a reader lists it. Names are UTF-8 with "/" between folders, already decoded
// from the archive's encoding (see Names.h); `name` is what FindFirst/FindNext report and what
// commands name the member by. Fields are ordered by size so that no padding sits between
// them: a listing holds one of these per entry, and fresh memory is much of its cost.
struct Entry {
    std::string name;
    std::string linkTarget;    // symlinks only, UTF-8
    std::string attr;          // at most 7 bytes, readable, never starting with "-" for a file
    std::string method;        // at most 7 bytes, e.g. "-lh5-", "Deflate"
    std::uint64_t size = 0;    // uncompressed
    std::uint64_t packed = 0;  // compressed (or the entry's share of a shared stream)
    std::int64_t mtime = 0;    // Unix seconds, for restoring the file's time
    std::uint64_t cookie = 0;  // the reader's own locator (a header offset, an index ...)
    std::uint32_t crc = 0;     // the format's own check value, as stored
    std::uint32_t flag = 0;
    std::uint32_t osType = 0;
    std::uint32_t mode = 0;  // Unix permission bits when the archive has them, else 0 (Special: see above)
    std::uint16_t dosDate = 0, dosTime = 0;
    EntryType type = EntryType::File;
    bool hasMtime = false;
    bool encrypted = false;
};

// Whether Unix mode bits name a device, FIFO or socket (entries of type Special).
constexpr bool IsSpecialMode(std::uint32_t mode) {
    const std::uint32_t type = mode & 0170000;
    return type == 0020000 || type == 0060000 || type == 0010000 || type == 0140000;
}

// Listings grow to 100,000 entries and more: their memory comes in large pages.
using EntryList = LargeVector<Entry>;

// Receives decoded bytes in order. Returning false stops the decoder (output full or failed).
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
};

class Reader {
public:
    virtual ~Reader() = default;

    // Open's `window` for a listing of every entry at once.
    static constexpr std::size_t kWholeListing = 0;
    // Reads the directory of the archive at `path`, and remembers the path for Parts(). kOk, or
    // an error code and a one-line reason.
    // With a `window` of entries instead, for a command that goes through the whole archive once
    // (extract everything), only a window of at most that many entries is held, whatever the
    // archive's size: Entries() and Decode() work on the current window, window 0 at first, and
    // LoadWindow moves to another. The names are those of the whole listing (the code page is
    // chosen from every name first), and Damage() is known from the open on. A reader that does
    // not list in windows holds everything in its one window.
    int Open(const std::string& path, std::string& reason, std::size_t window = kWholeListing) {
        path_ = path;
        return OpenListing(path, window, reason);
    }
    virtual const EntryList& Entries() const = 0;
    // Streams entry `index`'s data into `sink`, checking the format's check value and size.
    // kOk only when every byte was delivered and checked; otherwise an error and a reason.
    // Must never write more than the entry's declared size into the sink.
    virtual int Decode(std::size_t index, Sink& sink, std::string& reason) = 0;
    // True when Decode may run for different entries on several threads at once.
    virtual bool ConcurrentDecode() const { return false; }
    // The password of a print, extract or test command (-p), for formats that decrypt; given before
    // any Decode. An encrypted entry decodes only with one: without it Decode fails with
    // kErrEncrypted, with a wrong one with kErrPassword, its reason saying so.
    virtual void SetPassword(std::string_view) {}
    virtual bool HasPassword() const { return false; }
    // Empty when the whole archive was walked. Otherwise a one-line reason: the walk stopped
    // at damaged headers, Entries() holds what came before them, and commands that must see
    // the whole archive (extract everything, delete) fail with kErrFormat.
    virtual std::string Damage() const { return {}; }
    // Empty unless the archive's own records were wrong and the reader listed every entry around
    // them (a ZIP end record whose count or directory size does not fit its sound directory): a
    // one-line note of what was wrong. Extract then says so first and, when nothing else failed,
    // ends with kRecovered: never 0, so that a damaged archive is never taken for a sound one.
    virtual std::string Recovered() const { return {}; }
    // The archive's own comment in UTF-8, decoded in the code page chosen for the names (see
    // DecodeText); empty when it has none, or the format keeps none. Known from the open on.
    virtual std::string Comment() const { return {}; }
    // Every file the archive is read from, so that extraction never writes over one of them:
    // the archive first, then the other volumes of its set. By default the path the archive was
    // opened by; a set's readers name all its volumes, their own path included.
    virtual std::vector<std::string> Parts() const { return {path_}; }
    // The code page the archive's legacy names were read in (with kByHand when it was chosen so),
    // and whether it had any legacy name at all (GetCodePage).
    CodePage NamesPage() const { return namesPage_; }
    bool LegacyNames() const { return legacyNames_; }

    virtual std::size_t WindowCount() const { return 1; }
    // The number of entries over every window and the sum of their files' sizes, where the reader
    // knows them from its open; false where they take a walk through the windows.
    virtual bool Totals(std::uint64_t& /*entries*/, std::uint64_t& /*bytes*/) const { return false; }
    // kOk, or an error (the file could not be read again) and a reason.
    virtual int LoadWindow(std::size_t, std::string&) { return kOk; }
    // How many entries Open() would list (for a damaged archive: those before the damage), or an
    // error as Open() gives it. Readers that can, count without making the entries.
    virtual int Count(const std::string& path, std::uint64_t& count, std::string& reason) {
        const int rc = Open(path, reason);
        count = rc == kOk ? Entries().size() : 0;
        return rc;
    }

protected:
    // The format's own half of Open: `window` is kWholeListing or at least 1.
    virtual int OpenListing(const std::string& path, std::size_t window, std::string& reason) = 0;
    // What a reader notes once it has chosen its names' code page.
    void NamesRead(CodePage page, bool legacy) {
        namesPage_ = page;
        legacyNames_ = legacy;
    }

private:
    std::string path_;
    CodePage namesPage_ = CodePage::Cp932;
    bool legacyNames_ = false;
};

// A format module: the reader factory and the words of its command language. Every format fills
// it with designated initialisers; what a format leaves out it does not have.
struct Format {
    const char* kind = nullptr;  // "LZH", "ZIP", "CAB", "ARJ": used in reasons
    std::unique_ptr<Reader> (*create)() = nullptr;
    const char* printWord = nullptr;    // "p" or "-p"; nullptr when the library does not print
    const char* extractWord = nullptr;  // "x" or "-x"
    const char* testWord = nullptr;     // "t" or "-t": decodes and checks like extract, writes nothing
    const char* deleteWord = nullptr;   // "d"; nullptr when the library cannot delete
    // Deletes members by rewriting the archive; only for formats with a deleteWord.
    int (*remove)(const std::string& archive, const std::vector<std::string>& members, std::string& reason) = nullptr;
    // A quick look at the first bytes (and the file) that decides CheckArchive without a full walk;
    // without it CheckArchive opens the archive.
    bool (*check)(const std::string& path) = nullptr;
    // Whether print, extract and test take a password (-p); everywhere else the switch is refused.
    bool decrypts = false;
    // Whether a listing handle holds only a window of entries (Open with a window) instead of them
    // all. Worth it where the survey walk is cheap, a directory kept in one place; where headers are
    // spread through the file, that walk would read the whole archive a second time.
    bool listsInWindows = false;
};

}  // namespace arc
