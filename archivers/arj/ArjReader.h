#pragma once
// Reads an ARJ archive, or a multi-volume set (.arj, .a01, .a02 ... side by side), as one list
// of entries. A member that continues into the next volume is one entry made of several parts.
#include <memory>
#include <string>
#include <vector>

#include "ArjHeader.h"
#include "Format.h"

namespace arj {

// The name of volume `n` (1, 2 ...) after `first`: "x.arj" -> "x.a01", "X.ARJ" -> "X.A01";
// from 100 on the whole extension is the number ("x.100").
std::string VolumeName(const std::string& first, unsigned n);

class ArjReader : public arc::Reader {
public:
    int Open(const std::string& path, std::string& reason) override;
    const std::vector<arc::Entry>& Entries() const override { return entries_; }
    std::string Damage() const override { return damage_; }
    int Decode(std::size_t index, arc::Sink& sink, std::string& reason) override;
    // True: each Decode opens the volumes it reads for itself and keeps no state here.
    bool ConcurrentDecode() const override { return true; }

    // Members that are not listed (labels, chapters, links and devices), each "name: why".
    const std::vector<std::string>& Skipped() const { return skipped_; }
    std::size_t VolumeCount() const { return volumes_.size(); }

private:
    struct Part {
        std::size_t volume;
        Member member;
    };
    struct Item {
        std::vector<Part> parts;
        int problem = arc::kOk;  // set when the entry cannot be extracted whole
        std::string why;
        bool cut = false;  // its continuation is not coming
    };
    void AddMember(std::size_t volume, Member&& m);
    bool LastContinues() const;
    void CutLast(const std::string& why);

    std::vector<std::string> volumes_;
    std::vector<arc::Entry> entries_;
    std::vector<Item> items_;
    std::vector<std::string> skipped_;
    std::string damage_;
};

std::unique_ptr<arc::Reader> CreateReader();

// The attribute text of a member: "D" for a folder, then the DOS letters R H S A (a Unix host
// gives only R, for a file its owner cannot write), then "G" when garbled.
std::string AttributeText(const Header& h);

}  // namespace arj
