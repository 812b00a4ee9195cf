#pragma once
// The LZH format module: the reader over the header walker, decoding (-lh4- to -lh7- with the
// shared table-driven decoder, the older methods through lhasa's decoder API), and the delete
// rewrite.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Format.h"
#include "LhDecoder.h"
#include "LocalTime.h"
#include "LzhHeader.h"
#include "Names.h"
#include "WindowPlan.h"

namespace lzh {

extern const arc::Format kFormat;

class LzhReader : public arc::Reader {
public:
    ~LzhReader() override;
    // Walks an archive that is already open (the delete check reads its new file this way),
    // its legacy names read in `page` when given rather than in the code page they choose.
    int OpenFd(int fd, std::string& reason, std::optional<arc::CodePage> page = std::nullopt);
    // The code page the legacy names were read in.
    arc::CodePage NamePage() const { return page_; }
    const arc::EntryList& Entries() const override { return entries_; }
    int Decode(std::size_t index, arc::Sink& sink, std::string& reason) override;
    std::string Damage() const override { return damage_; }
    std::size_t WindowCount() const override;
    int LoadWindow(std::size_t window, std::string& reason) override;
    int Count(const std::string& path, std::uint64_t& count, std::string& reason) override;
    // True: each Decode reads with pread only.
    bool ConcurrentDecode() const override { return true; }

    const arc::LargeVector<Located>& Headers() const { return headers_; }
    std::uint64_t FirstHeader() const { return first_; }
    // Where the walk ended: the end marker's offset, or the file's end.
    std::uint64_t EndOffset() const { return end_; }

protected:
    int OpenListing(const std::string& path, std::size_t window, std::string& reason) override;

private:
    int Walk(std::string& reason);
    int DecodeLh(const Located& h, const arc::LhCoding& coding, arc::Sink& sink, std::string& reason);
    // A stored member (-lh0-, -lz4-): its bytes as they are, with the CRC-16 checked.
    int CopyStored(const Located& h, arc::Sink& sink, std::string& reason);
    int fd_ = -1;
    bool ownFd_ = false;
    std::unique_ptr<FileSource> src_;
    arc::LargeVector<Located> headers_;
    arc::EntryList entries_;
    std::string damage_;
    std::uint64_t first_ = 0, end_ = 0;
    std::optional<arc::CodePage> forcedPage_;
    arc::CodePage page_ = arc::CodePage::Cp932;
    arc::WindowPlan<std::uint64_t> plan_;  // listing in windows: each window's first header
    bool counting_ = false;                // Count(): the walk only counts
};

// Test seam for the delete rewrite: called before each step ("tmpfile", "write", "fsync",
// "verify", "chmod", "link", "rename", "dirsync"); returning false makes that step fail as if
// the system had refused it ("tmpfile": as if the file system had no unnamed files, so a named
// temporary file is used).
using StepHook = std::function<bool(const char* step)>;

int RemoveMembers(const std::string& archive, const std::vector<std::string>& members, std::string& reason,
                  const StepHook& hook = {});

// The entry a header becomes (name decoding, type, times, attribute text), filled into a freshly
// made entry where it is kept. `page`: the archive's code page for legacy names.
void FillEntry(const Header& h, arc::LocalClock& clock, arc::Entry& e, arc::CodePage page = arc::CodePage::Cp932);

// Shows the survey a header's stored names that wait for the archive's code page (no code page
// of their own, no UTF-16 twin); true when there was one.
bool SurveyNames(const Header& h, arc::NameSurvey& survey);

}  // namespace lzh
