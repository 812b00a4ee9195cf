// Cabinet sets: the parts a cabinet names beside it, joined through libmspack so that folders
// spanning cabinets decode whole.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CabReaderImpl.h"
#include "Names.h"
#include "Reasons.h"

namespace cab {

namespace {

std::string Dir(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string CabReader::FindPart(const char* stored, std::string& why) {
    std::string name = arc::DecodeName(stored ? stored : "", arc::NameEncoding::Auto);
    // Only a name, never a path: a part lies beside the cabinet that names it.
    std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        why = arc::Reason(arc::Why::CabNoUsableName);
        return {};
    }
    const std::string dir = Dir(path_);
    struct stat st;
    std::string exact = dir + "/" + name;
    if (stat(exact.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return exact;
    // Cabinets name their parts as DOS saw them: match the letter case loosely when the file
    // system does not.
    std::string found;
    if (DIR* d = opendir(dir.c_str())) {
        std::set<std::string> candidates;
        while (dirent* ent = readdir(d)) {
            const char* n = ent->d_name;
            if (std::strlen(n) != name.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < name.size() && same; ++i) {
                unsigned char a = static_cast<unsigned char>(n[i]), b = static_cast<unsigned char>(name[i]);
                if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
                if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
                same = a == b;
            }
            if (same) candidates.insert(n);
        }
        closedir(d);
        for (const std::string& c : candidates) {
            std::string p = dir + "/" + c;
            if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                found = p;
                break;
            }
        }
    }
    if (found.empty()) why = arc::Reason(arc::Why::CabPartMissing, {name});
    return found;
}

// ---- a set opened at its first cabinet -----------------------------------------------------

// Each later cabinet, found beside this one by the name its predecessor stores, is read by a
// reader of its own, and its files are listed after the ones before it, less those continued
// from the cabinet before (listed there already). The walk ends at the last cabinet, or where a
// part is missing, unreadable, seen before or one too many: Damage() then says so, since the
// set's later files cannot be listed.
void CabReader::ListLaterCabinets() {
    std::set<std::pair<dev_t, ino_t>> seen;
    struct stat st;
    if (fstat(fd_, &st) == 0) seen.insert({st.st_dev, st.st_ino});
    std::string next = cabinets_[0].nextName;
    for (;;) {
        if (later_.size() + 1 >= limits_.maxParts) {
            damage_ = arc::Reason(arc::Why::CabTooManyParts, {limits_.maxParts});
            return;
        }
        std::string why;
        const std::string path = FindPart(next.c_str(), why);
        if (path.empty()) {
            damage_ = arc::Reason(arc::Why::CabSetIncomplete, {why});
            return;
        }
        if (stat(path.c_str(), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second) {
            damage_ = arc::Reason(arc::Why::CabPartTwice);
            return;
        }
        if (!AddLaterCabinet(path)) return;
        const CabinetHeader& last = later_.back()->cabinets_[0];
        if (!(last.flags & kFlagNextCabinet)) return;
        next = last.nextName;
    }
}

bool CabReader::AddLaterCabinet(const std::string& path) {
    auto part = std::make_unique<CabReader>(limits_);
    part->partOfSet_ = true;
    std::string why;
    if (part->Open(path, why) != arc::kOk) {
        damage_ = arc::Reason(arc::Why::CabPartUnreadableBecause, {BaseName(path), why});
        return false;
    }
    if (!(part->cabinets_[0].flags & kFlagPrevCabinet)) {
        damage_ = arc::Reason(arc::Why::CabNotContinuingSet, {BaseName(path)});
        return false;
    }
    const auto index = static_cast<std::uint32_t>(later_.size());
    arc::EntryList& theirs = part->entries_;
    for (std::size_t i = 0; i < theirs.size(); ++i) {
        if (part->files_[i].markedPrev) continue;
        if (entries_.size() >= kMostListed) {
            damage_ = arc::Reason(arc::Why::CabTooManyFiles, {kMostListed});
            break;
        }
        // The part decodes from its own records; its copy of the entry is no longer needed.
        arc::Entry& e = entries_.emplace_back(std::move(theirs[i]));
        e.cookie = entries_.size() - 1;
        laterIndex_.emplace_back(index, static_cast<std::uint32_t>(i));
    }
    later_.push_back(std::move(part));
    return damage_.empty();
}

int CabReader::DecodeLater(std::size_t index, arc::Sink& sink, std::string& reason) {
    if (index >= laterIndex_.size())
        return Fail(arc::kErrInternal, reason, arc::WithDetail(arc::Reason(arc::Why::InternalError), "no such entry"));
    const auto [part, inPart] = laterIndex_[index];
    // Each part joins the whole set through libmspack when it needs to: only the part at work
    // keeps its cabinets open.
    if (activeLater_ != part && activeLater_ < later_.size()) later_[activeLater_]->ReleaseMspack();
    activeLater_ = part;
    return later_[part]->Decode(inPart, sink, reason);
}

// Frees what libmspack holds for this reader; the next file that needs it opens it afresh.
void CabReader::ReleaseMspack() {
    Scope scope(this);
    if (decomp_) {
        if (head_) decomp_->close(decomp_, head_);
        mspack_destroy_cab_decompressor(decomp_);
    }
    decomp_ = nullptr;
    head_ = own_ = nullptr;
    mspackMapped_ = false;
    mspackCode_ = arc::kOk;
    mspackError_.clear();
    live_.clear();
    rawNames_.clear();
    partPaths_.clear();
    synthetic_.clear();
    joined_ = false;
    prevMissing_.clear();
    nextMissing_.clear();
    lastFolder_ = nullptr;
}

std::vector<std::string> CabReader::Parts() const {
    std::vector<std::string> parts{path_};
    for (const auto& part : later_) parts.push_back(part->path_);
    return parts;
}

// ---- joining through libmspack ---------------------------------------------------------------

// The parts opened so far, each file once.
struct CabReader::SetParts {
    std::set<std::pair<dev_t, ino_t>> seen;
    unsigned count = 1;
};

void CabReader::JoinSet() {
    if (joined_) return;
    joined_ = true;
    lastFolder_ = nullptr;  // joining frees and makes folder records
    SetParts parts;
    struct stat st;
    if (stat(path_.c_str(), &st) == 0) parts.seen.insert({st.st_dev, st.st_ino});
    head_ = JoinSide(parts, true);
    JoinSide(parts, false);
}

mscabd_cabinet* CabReader::OpenPart(SetParts& parts, const char* stored, std::string& why) {
    if (parts.count >= limits_.maxParts) {
        why = arc::Reason(arc::Why::CabTooManyParts, {limits_.maxParts});
        return nullptr;
    }
    std::string p = FindPart(stored, why);
    if (p.empty()) return nullptr;
    struct stat st;
    if (stat(p.c_str(), &st) != 0 || !parts.seen.insert({st.st_dev, st.st_ino}).second) {
        why = arc::Reason(arc::Why::CabPartTwice);
        return nullptr;
    }
    partPaths_.push_back(p);
    mscabd_cabinet* c = decomp_->open(decomp_, partPaths_.back().c_str());
    if (!c)
        why = arc::Reason(arc::Why::CabPartUnreadable, {p});
    else
        ++parts.count;
    return c;
}

// The parts on one side of the cabinet, each joined to the set so far: earlier ones before it,
// later ones after it. Gives the set's outermost cabinet on that side.
mscabd_cabinet* CabReader::JoinSide(SetParts& parts, bool earlier) {
    mscabd_cabinet* end = own_;
    while (end->flags & (earlier ? MSCAB_HDR_PREVCAB : MSCAB_HDR_NEXTCAB)) {
        std::string why;
        mscabd_cabinet* part = OpenPart(parts, earlier ? end->prevname : end->nextname, why);
        if (!part) {
            (earlier ? prevMissing_ : nextMissing_) = why;
            break;
        }
        if (!(earlier ? Prepend(end, part) : Append(end, part))) break;
        end = part;
    }
    return end;
}

// Joining a folder that began earlier frees libmspack's records of this cabinet's files in that
// folder; each such file is then found again among the records of the cabinet that holds the
// folder's beginning.
bool CabReader::Prepend(mscabd_cabinet* first, mscabd_cabinet* prev) {
    mscabd_folder* rightFirst = first->folders;
    mscabd_folder* leftLast = prev->folders;
    while (leftLast->next) leftLast = leftLast->next;
    std::vector<mscabd_file*> candidates;
    for (mscabd_file* f = prev->files; f; f = f->next)
        if (f->folder == leftLast) candidates.push_back(f);
    std::vector<std::size_t> affected;
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (live_[i] && live_[i]->folder == rightFirst) affected.push_back(i);

    if (decomp_->prepend(decomp_, first, prev) != MSPACK_ERR_OK) {
        decomp_->close(decomp_, prev);
        prevMissing_ = arc::Reason(arc::Why::CabNotContinuingInto, {partPaths_.back()});
        return false;
    }
    bool folded = true;
    for (mscabd_folder* f = prev->folders; f; f = f->next)
        if (f == rightFirst) folded = false;
    if (folded)
        for (std::size_t i : affected) RefindFile(i, candidates, leftLast);
    return true;
}

// File `i`'s record after its folder was joined to `folder`, which began in an earlier cabinet.
void CabReader::RefindFile(std::size_t i, const std::vector<mscabd_file*>& candidates, mscabd_folder* folder) {
    const FileState& s = files_[i];
    mscabd_file*& live = live_[i];
    const std::string& rawName = rawNames_[i];
    live = nullptr;
    // The same name, offset and length; else (as libmspack itself matches the two halves of a
    // folder) the same offset and length.
    for (int pass = 0; pass < 2 && !live; ++pass) {
        for (mscabd_file* c : candidates) {
            if (c->offset == s.offset && c->length == s.length && (pass == 1 || rawName == c->filename)) {
                live = c;
                break;
            }
        }
    }
    if (live) return;
    // libmspack lists a joined folder's files as the cabinet holding its start lists them, and
    // drops the records of files that begin later in the folder. Such a file is still in the
    // joined folder's data: a record of our own, at its offset in that folder, lets libmspack
    // decode it.
    synthetic_.emplace_back();
    mscabd_file& f = synthetic_.back();
    std::memset(&f, 0, sizeof f);
    f.filename = const_cast<char*>(rawName.c_str());
    f.length = s.length;
    f.offset = s.offset;
    f.folder = folder;
    live = &f;
}

// Joining a later part frees only records of the joined cabinet.
bool CabReader::Append(mscabd_cabinet* last, mscabd_cabinet* next) {
    if (decomp_->append(decomp_, last, next) == MSPACK_ERR_OK) return true;
    decomp_->close(decomp_, next);
    nextMissing_ = arc::Reason(arc::Why::CabNotContinuingThis, {partPaths_.back()});
    return false;
}

}  // namespace cab
