#pragma once
// Reads an ARJ archive, or a multi-volume set (.arj, .a01, .a02 ... side by side), as one list
// of entries. A member that continues into the next volume is one entry made of several parts.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ArjHeader.h"
#include "Format.h"
#include "Names.h"
#include "Secret.h"
#include "WindowPlan.h"

namespace arj {

// The name of volume `n` (1, 2 ...) after `first`: "x.arj" -> "x.a01", "X.ARJ" -> "X.A01";
// from 100 on the whole extension is the number ("x.100").
std::string VolumeName(const std::string& first, unsigned n);

class ArjReader : public arc::Reader {
public:
    const arc::EntryList& Entries() const override { return entries_; }
    std::string Damage() const override { return damage_; }
    // The main header's comment.
    std::string Comment() const override { return arc::DecodeText(comment_, NamesPage()); }
    int Decode(std::size_t index, arc::Sink& sink, std::string& reason) override;
    // True: each Decode opens the volumes it reads for itself and keeps no state here.
    bool ConcurrentDecode() const override { return true; }
    void SetPassword(std::string_view password) override { password_.Assign(password); }
    bool HasPassword() const override { return !password_.Empty(); }

    // Members that are not listed (labels, chapters, links and devices), each "name: why".
    const std::vector<std::string>& Skipped() const { return skipped_; }
    std::size_t VolumeCount() const { return volumes_.size(); }
    // Every volume walked, the one opened first.
    std::vector<std::string> Parts() const override { return volumes_.empty() ? Reader::Parts() : volumes_; }
    std::size_t WindowCount() const override { return plan_.Count(); }
    int LoadWindow(std::size_t window, std::string& reason) override;
    int Count(const std::string& path, std::uint64_t& count, std::string& reason) override;

protected:
    int OpenListing(const std::string& path, std::size_t window, std::string& reason) override;

private:
    // One piece of a member: where it lies and what decoding it needs (a member continued across
    // volumes has one per volume).
    struct Part {
        std::uint64_t headerOffset = 0, dataOffset = 0;
        std::uint32_t volume = 0, packed = 0, original = 0, crc = 0, extFilePos = 0;
        std::uint8_t method = 0, flags = 0;
        std::uint8_t garbleModifier = 0, encryption = 0;  // encryption: the volume's main header's
    };
    static constexpr std::uint32_t kNoMore = 0xFFFFFFFF;
    // A listed member. Kept small and allocation-free: a listing holds one per entry.
    struct Item {
        Part part;                     // the first (usually the only) part
        std::uint32_t more = kNoMore;  // its later parts: moreParts_[more]
        std::uint32_t nameOffset = 0;  // the stored name in names_, while opening
        std::uint32_t timeStamp = 0;
        std::uint16_t nameLength = 0;
        std::uint16_t accessMode = 0;
        std::uint8_t hostOs = 0, fileType = 0;
        std::uint8_t unixKind = kNoUnixKind;
        bool cut = false;        // its continuation is not coming
        int problem = arc::kOk;  // set when the entry cannot be extracted whole
        std::uint32_t why = 0;   // its reason: whys_[why - 1]
    };
    // Items in fixed blocks: they never move, so a listing touches each byte of them once.
    class ItemStore {
    public:
        std::size_t size() const { return size_; }
        Item& operator[](std::size_t i) { return blocks_[i >> kShift][i & kMask]; }
        const Item& operator[](std::size_t i) const { return blocks_[i >> kShift][i & kMask]; }
        Item& back() { return (*this)[size_ - 1]; }
        const Item& back() const { return (*this)[size_ - 1]; }
        Item& push_back() {
            if ((size_ >> kShift) == blocks_.size()) blocks_.emplace_back(new Item[std::size_t{1} << kShift]);
            return (*this)[size_++];
        }
        void clear() {
            blocks_.clear();
            size_ = 0;
        }

    private:
        static constexpr unsigned kShift = 12;
        static constexpr std::size_t kMask = (std::size_t{1} << kShift) - 1;
        std::vector<std::unique_ptr<Item[]>> blocks_;
        std::size_t size_ = 0;
    };

    static Part PartOf(const Member& m, std::size_t volume, std::uint8_t encryption);
    void Reset();
    // Lists the whole set at once.
    int ListSet(const std::string& path, std::string& reason);
    int Survey(const std::string& path, std::string& reason, bool& whole);
    int ListVolume(VolumeFile& src, unsigned n, const std::string& name, std::string& lastName, VolumeInfo& info,
                   std::string& why);
    bool TakeContinuation(const Member& m, std::size_t vol, std::uint8_t encryption, const std::string& lastName);
    void AddMember(std::size_t volume, std::uint8_t encryption, const Member& m);
    void AddEntry(Item& item, arc::CodePage page);
    const Part& LastPart(const Item& item) const;
    bool LastContinues() const;
    void CutLast(const std::string& why);
    void SetProblem(Item& item, int problem, const std::string& why);

    std::vector<std::string> volumes_;
    VolumeFile first_;  // volume 0, open from Open on; Decode reads it through its own windows
    arc::EntryList entries_;
    ItemStore items_;
    std::vector<std::vector<Part>> moreParts_;
    std::vector<std::string> whys_;
    std::string names_;  // while opening: the stored names of the set, end to end
    std::vector<std::string> skipped_;
    std::string damage_;
    arc::Secret password_;
    // Listing a single volume in windows: each window's first member (its header, and how many
    // members, listed or not, come before it), all members, and what the walk decided.
    struct WindowStart {
        std::uint64_t offset, member;
    };
    arc::WindowPlan<WindowStart> plan_;
    std::uint64_t members_ = 0;
    std::string lastCut_;  // why the last member cannot go on into a next volume
    std::uint8_t encryption_ = 0;
    arc::CodePage page_ = arc::CodePage::Cp932;
    std::string comment_;  // the main header's comment, as stored
};

std::unique_ptr<arc::Reader> CreateReader();

// The attribute text of a member: "D" for a folder, then the DOS letters R H S A (a Unix host
// gives only R, for a file its owner cannot write), then "G" when garbled.
std::string AttributeText(const Header& h);

}  // namespace arj
