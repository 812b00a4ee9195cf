#pragma once
// The CAB reader's one class, whose parts live apart: listing and decoding (CabReader.cpp),
// libmspack's view of files and memory (CabSystem.cpp) and the joining of cabinet sets
// (CabSet.cpp).
#include <mspack.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CabFolder.h"
#include "CabHeaders.h"
#include "CabReader.h"
#include "Format.h"
#include "LocalTime.h"
#include "Names.h"
#include "WindowPlan.h"

namespace cab {

// What the reader keeps per listed file beyond the arc::Entry.
struct FileState {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint16_t cabinet = 0;  // in cabinets_
    std::uint16_t folder = 0;   // in that cabinet's folders
    bool markedNext = false;    // its folder index says it goes on in the next cabinet
    bool markedPrev = false;    // its folder index says it came from the previous cabinet
    bool needsPrev = false;     // its folder began in the previous cabinet
    bool needsNext = false;     // it goes on in the next cabinet
    bool lastFolder = false;    // its folder is the last one, which may go on in the next
    bool embedded = false;      // found by searching, not at the start of the file
    // 1 + the listed file whose data shares bytes with this one's in their folder, or 0.
    std::uint32_t overlaps = 0;
};

constexpr std::size_t kMostListed = 1u << 20;

// The table handed to libmspack. libmspack also copies it for its decompressors and passes
// the copy as `self`, so `self` cannot lead back to the reader: the reader at work on this
// thread (tActive) is used instead.
struct System {
    mspack_system table;
};

// The file name that libmspack passes back to open() when it wants to write a member. Any
// other name opened for writing is refused: libmspack never creates a file of its own.
inline constexpr char kOutputName[] = "\x01tovra-cab-output";

class CabReader final : public arc::Reader {
public:
    explicit CabReader(const Limits& limits);
    ~CabReader() override;

    // Whether Open would succeed, without building the listing.
    bool Check(const std::string& path) {
        std::string why;
        return OpenCabinets(path, why, false) == arc::kOk;
    }
    const arc::EntryList& Entries() const override { return entries_; }
    int Decode(std::size_t index, arc::Sink& sink, std::string& reason) override;
    std::string Damage() const override { return damage_; }
    std::vector<std::string> Parts() const override;
    std::size_t WindowCount() const override { return windowed_ ? plan_.Count() : 1; }
    int LoadWindow(std::size_t window, std::string& reason) override;

protected:
    // A cabinet set, LZX, Quantum and cabinets found after a stub are always listed whole:
    // libmspack decodes their files from records matched to the whole listing by position.
    // A plain cabinet that our own decoders read whole is listed in windows when asked: its
    // 65,535 entries would take about 16 MiB, the compact state every file needs about 1.5.
    int OpenListing(const std::string& path, std::size_t window, std::string& reason) override {
        windowWanted_ = window != kWholeListing && !partOfSet_;
        plan_.Reset(window);
        const int rc = OpenCabinets(path, reason, true);
        if (windowed_) {
            page_ = survey_.Choose();
            NamesRead(page_, survey_.LegacyCount() > 0);
            survey_ = {};
            if (rc != arc::kOk) return rc;
            return LoadWindow(0, reason);
        }
        SettleLegacyNames();
        return rc;
    }

private:
    // libmspack's message() callback is told nothing but a file handle, so the reader that is
    // calling into libmspack on this thread collects the messages.
    static thread_local CabReader* tActive;

    // Marks this reader as the one libmspack is working for, for the span of one call.
    struct Scope {
        explicit Scope(CabReader* r) : saved(tActive) { tActive = r; }
        ~Scope() { tActive = saved; }
        CabReader* saved;
    };

    static mspack_file* SysOpen(mspack_system* self, const char* name, int mode);
    static void SysClose(mspack_file* file);
    static int SysRead(mspack_file* file, void* buffer, int bytes);
    static int SysWrite(mspack_file* file, void* buffer, int bytes);
    static int SysSeek(mspack_file* file, off_t offset, int mode);
    static off_t SysTell(mspack_file* file);
    static void SysMessage(mspack_file* file, const char* format, ...);
    static void* SysAlloc(mspack_system* self, size_t bytes);
    static void SysFree(void* ptr);
    static void SysCopy(void* src, void* dest, size_t bytes);

    int OpenCabinets(const std::string& path, std::string& reason, bool list);
    bool CreateDecompressor();
    int SearchCabinets(bool list, std::string& reason);
    bool AddCabinet(std::uint64_t base, bool embedded, bool list, HeaderError& err);
    void ListFile(const CabinetHeader& cab, std::uint16_t cabIndex, bool embedded, const FileHeader& f,
                  const char* name, std::size_t nameLength);
    // The listed entry of a file, as ListFile makes it (its packed share aside).
    void FillEntry(arc::Entry& e, const CabinetHeader& cab, const FileHeader& f, std::string_view stored,
                   arc::CodePage page);
    // Whether a cabinet's files can be listed in windows: every file decoded by our own code.
    static bool WindowsFit(const CabinetHeader& cab);
    // The name of listed file `file` (of the whole cabinet), also outside the current window.
    std::string NameOf(std::size_t file);
    void ShareFolders(const CabinetHeader& cab, std::size_t before);
    // Marks the files of the cabinet listed from `before` on whose data overlaps another's.
    void MarkOverlaps(std::size_t before);
    // Once every cabinet is listed: the legacy names decoded again when the archive's code page
    // is not CP932.
    void SettleLegacyNames();
    int OpenMspack(std::string& reason);
    // Cabinet sets (CabSet.cpp).
    struct SetParts;
    void ListLaterCabinets();
    bool AddLaterCabinet(const std::string& path);
    int DecodeLater(std::size_t index, arc::Sink& sink, std::string& reason);
    void ReleaseMspack();
    void JoinSet();
    mscabd_cabinet* OpenPart(SetParts& parts, const char* stored, std::string& why);
    std::string FindPart(const char* stored, std::string& why);
    mscabd_cabinet* JoinSide(SetParts& parts, bool earlier);
    bool Prepend(mscabd_cabinet* first, mscabd_cabinet* prev);
    void RefindFile(std::size_t i, const std::vector<mscabd_file*>& candidates, mscabd_folder* folder);
    bool Append(mscabd_cabinet* last, mscabd_cabinet* next);
    int DecodeOwn(const FileState& s, arc::Sink& sink, std::string& reason);
    int DecodeMspack(std::size_t index, arc::Sink& sink, std::string& reason);
    int Fail(int code, std::string& reason, std::string text) {
        reason = std::move(text);
        return code;
    }

    arc::NameSurvey survey_;                                   // while listing
    std::vector<std::pair<std::size_t, std::string>> legacy_;  // while listing: entry, stored name
    Limits limits_;
    bool partOfSet_ = false;  // a later cabinet read for the set's first one: no set, no search
    System sys_{};
    std::string path_;
    int fd_ = -1;  // the archive, read by our own decoders
    std::uint64_t fileSize_ = 0;
    // While searching a file larger than the search covers: the size libmspack is told its files
    // have, so that its scan ends there (0: their real size).
    std::uint64_t searchedSize_ = 0;
    std::vector<CabinetHeader> cabinets_;
    std::vector<std::size_t> firstFile_;  // each cabinet's first file in files_
    arc::EntryList entries_;              // the current window's (everything, unless windowed_)
    arc::LargeVector<FileState> files_;   // every listed file's, in windows too

    // Listing in windows: entries_ holds files [windowFirst_, windowFirst_ + entries_.size()) of
    // the one cabinet, made again from its headers at each LoadWindow with the names' code page
    // chosen over the whole cabinet; each file's packed share comes from its folder's totals.
    bool windowWanted_ = false;
    bool windowed_ = false;
    arc::WindowPlan<std::size_t> plan_;
    std::size_t windowFirst_ = 0;
    arc::CodePage page_ = arc::CodePage::Cp932;
    std::vector<std::uint64_t> folderPacked_, folderUnpacked_;
    FolderStream stream_;

    // libmspack, for what our decoders leave to it; opened at the first such file (or while
    // searching for cabinets after a stub).
    mscab_decompressor* decomp_ = nullptr;
    mscabd_cabinet* head_ = nullptr;  // what close() frees: the opened cabinet or the search list
    mscabd_cabinet* own_ = nullptr;   // the cabinet whose files are listed (plain open only)
    bool mspackMapped_ = false;
    int mspackCode_ = arc::kOk;
    std::string mspackError_;
    std::vector<mscabd_file*> live_;     // libmspack's record of each listed file, or null
    std::vector<std::string> rawNames_;  // stored names of files a joined set may need to match
    std::deque<std::string> partPaths_;  // libmspack keeps pointers to these names
    std::deque<mscabd_file> synthetic_;  // records for files libmspack dropped when joining
    bool joined_ = false;
    std::string prevMissing_, nextMissing_;

    // A set opened at its first cabinet: each later cabinet has a reader of its own, and its
    // files are listed after this cabinet's (entries_ past files_.size()); laterIndex_ gives
    // each such entry's part and its index there. One part at a time keeps libmspack's records.
    std::vector<std::unique_ptr<CabReader>> later_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> laterIndex_;
    std::size_t activeLater_ = 0;
    std::string damage_;  // the set's walk stopped early

    // Output of the member libmspack is decoding.
    arc::Sink* sink_ = nullptr;
    std::uint64_t outLimit_ = 0, outWritten_ = 0;
    bool sinkRefused_ = false;

    // Decoding work spent on reaching files: a folder is decoded from its start again whenever
    // a file lies before the last one decoded, so a cabinet that lists many files of one large
    // folder backwards could otherwise keep it busy for hours.
    std::uint64_t skipBudget_ = 0;
    mscabd_folder* lastFolder_ = nullptr;  // libmspack's folder decoded last, and where it ended
    std::uint64_t lastEnd_ = 0;

    arc::LocalClock clock_;
    std::size_t allocated_ = 0;
    bool memoryRefused_ = false;
    std::string lastMessage_;
};

}  // namespace cab
