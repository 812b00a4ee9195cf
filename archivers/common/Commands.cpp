#include "Commands.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "CommandLine.h"
#include "Names.h"
#include "SafeWriter.h"
#include "Sinks.h"

namespace arc {

namespace {

bool SameWord(const std::string& a, const char* b) {
    if (!b || a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A reason is one line: line breaks in names or system messages become blanks.
std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

void PutText(char* output, std::uint32_t size, const std::string& text) {
    if (!output || size == 0) return;
    std::string_view t = Utf8Prefix(text, size - 1);
    std::memcpy(output, t.data(), t.size());
    output[t.size()] = '\0';
}

// Collects the outcome of a command that acts on several entries: the first failure decides
// the result code, and the reason mentions how many others failed too.
struct Outcome {
    int code = kOk;
    std::string reason;
    int failures = 0;
    void Fail(int rc, const std::string& why) {
        if (failures++ == 0) {
            code = rc;
            reason = why;
        }
    }
    std::string Text(const char* kind) const {
        if (failures == 0) return {};
        std::string t = std::string(kind) + ": " + reason;
        if (failures > 1) t += " (and " + std::to_string(failures - 1) + " more failures)";
        return OneLine(t);
    }
};

bool CheckSwitches(const Command& cmd, std::string& reason) {
    for (const std::string& s : cmd.switches) {
        // "-d1": keep the stored folders, which is the only way these libraries extract.
        if (SameWord(s, "-d1")) continue;
        reason = "unknown switch " + s;
        return false;
    }
    return true;
}

int RunPrint(const Format& f, const Command& cmd, char* output, std::uint32_t size) {
    auto fail = [&](int rc, const std::string& why) {
        if (output && size > 0) {
            output[0] = '\0';
            if (size > 1) PutText(output + 1, size - 1, OneLine(std::string(f.kind) + ": " + why));
        }
        return rc;
    };
    if (cmd.args.size() != 2) return fail(kErrCommand, "print needs an archive and one member");
    std::unique_ptr<Reader> reader = f.create();
    std::string why;
    int rc = reader->Open(cmd.args[0], why);
    if (rc != kOk) return fail(rc, why);
    const auto& entries = reader->Entries();
    std::size_t index = entries.size();
    // The file of exactly that name; a folder prints nothing.
    const std::string& member = cmd.args[1];
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name == member && entries[i].type == EntryType::File) {
            index = i;
            break;
        }
    }
    if (index == entries.size()) return fail(kErrNoMatch, "no file named " + cmd.args[1]);
    if (entries[index].encrypted) return fail(kErrEncrypted, cmd.args[1] + ": encrypted");
    std::size_t limit = size > 0 ? size - 1 : 0;
    MemorySink sink(limit);
    rc = reader->Decode(index, sink, why);
    if (rc != kOk && !sink.Full()) return fail(rc, cmd.args[1] + ": " + why);
    if (output && size > 0) {
        std::memcpy(output, sink.Bytes().data(), sink.Bytes().size());
        output[sink.Bytes().size()] = '\0';
    }
    // A member larger than the buffer delivers its beginning, unchecked.
    return sink.Full() ? kErrBuffer : kOk;
}

std::atomic<unsigned> g_extractThreads{0};

unsigned ExtractThreads() {
    unsigned n = g_extractThreads.load();
    if (n == 0) {
        n = std::thread::hardware_concurrency();
        // More threads than this only queue on the same disk and the same file locks.
        n = n == 0 ? 2 : std::min(n, 8u);
    }
    return n;
}

// Files of one batch are extracted at the same time, so no two of them may touch the same path:
// neither the same target, nor a file where another one needs a folder. Everything else an
// extraction does (checks, names, the temporary file, the rename) is per file, so a batch gives
// the same files, results and reasons in any order of its members.
class BatchPaths {
public:
    // False when `parts` clashes with a path already in the batch; otherwise takes it.
    bool Take(const std::vector<std::string>& parts) {
        std::string prefix;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            if (i) prefix += '/';
            prefix += parts[i];
            if (files_.count(prefix)) return false;
        }
        std::string full = prefix.empty() ? parts.back() : prefix + "/" + parts.back();
        if (files_.count(full) || folders_.count(full)) return false;
        prefix.clear();
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            if (i) prefix += '/';
            prefix += parts[i];
            folders_.insert(prefix);
        }
        files_.insert(std::move(full));
        return true;
    }
    void Clear() {
        files_.clear();
        folders_.clear();
    }

private:
    std::unordered_set<std::string> files_, folders_;
};

// One file of a batch and what became of it.
struct Slot {
    std::size_t index = 0;
    bool decodes = false;  // the writer will ask for its data (safe name, not encrypted)
    int rc = kOk;
    std::string reason;
    // Pipelined batches: the data decoded ahead on the reading thread.
    bool ready = false;
    int decodeRc = kOk;
    std::string decodeWhy;
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t dataSize = 0, dataCapacity = 0;
};

// The buffers files decoded ahead are held in, handed back once written and filled again: fresh
// memory for every file cost more in page faults and heap growth than the decoding itself.
class AheadBuffers {
public:
    // At most this much is kept for reuse; the batch limit keeps what is in use bounded.
    explicit AheadBuffers(std::size_t keep) : keep_(keep) {}
    // A buffer of at least `size` bytes, and its capacity.
    std::unique_ptr<std::uint8_t[]> Get(std::size_t size, std::size_t& capacity) {
        {
            std::lock_guard<std::mutex> lock(m_);
            for (std::size_t i = free_.size(); i-- > 0;) {
                if (free_[i].capacity < size) continue;
                Free f = std::move(free_[i]);
                free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
                kept_ -= f.capacity;
                capacity = f.capacity;
                return std::move(f.bytes);
            }
        }
        // Rounded up, so that buffers fit the next files of about the same size: small files to
        // a power of two (a batch of 1,024 files of a few KiB then stays a few MiB, also where
        // the heap hands out whole 2 MiB pages), larger ones to 64 KiB.
        if (size <= 0x1000)
            capacity = 0x1000;
        else if (size < 0x10000)
            capacity = std::bit_ceil(size);
        else
            capacity = (size + 0xFFFF) & ~std::size_t{0xFFFF};
        return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[capacity]);
    }
    void Put(std::unique_ptr<std::uint8_t[]> bytes, std::size_t capacity) {
        if (!bytes) return;
        std::lock_guard<std::mutex> lock(m_);
        if (kept_ + capacity > keep_) return;
        kept_ += capacity;
        free_.push_back({std::move(bytes), capacity});
    }

private:
    struct Free {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t capacity = 0;
    };
    std::mutex m_;
    std::vector<Free> free_;
    std::size_t kept_ = 0;
    const std::size_t keep_;
};

// Collects one file decoded ahead, up to a limit, like MemorySink; and it lets the decoder
// place whole blocks straight into the buffer, running the decoder's check value as it goes.
class AheadSink final : public HandOffSink {
public:
    AheadSink(std::uint8_t* buffer, std::size_t limit) : buffer_(buffer), limit_(limit) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        const std::size_t room = limit_ - used_;
        const bool fits = size <= room;
        if (!fits) size = room;
        if (size) std::memcpy(buffer_ + used_, data, size);
        Commit(size);
        return fits;
    }
    bool TakeCheck(CheckUpdate update, void* state) override {
        update_ = update;
        state_ = state;
        return true;
    }
    void SettleCheck() override {}
    void DropCheck() override { update_ = nullptr; }
    std::uint8_t* Room(std::size_t& size) override {
        size = limit_ - used_;
        return size ? buffer_ + used_ : nullptr;
    }
    bool Commit(std::size_t size) override {
        if (update_ && size) update_(state_, buffer_ + used_, size);
        used_ += size;
        return true;
    }
    std::size_t Used() const { return used_; }

private:
    std::uint8_t* buffer_;
    const std::size_t limit_;
    std::size_t used_ = 0;
    CheckUpdate update_ = nullptr;
    void* state_ = nullptr;
};

// Hands the writer the data the reading thread decoded ahead for one file, as the reader itself
// would have delivered it (the same bytes, then the same result and reason).
class ReplayReader : public Reader {
public:
    ReplayReader(const Reader& real, Slot& slot) : real_(real), slot_(slot) {}
    int Open(const std::string&, std::string& reason) override {
        reason = "not an archive";
        return kErrInternal;
    }
    const EntryList& Entries() const override { return real_.Entries(); }
    int Decode(std::size_t index, Sink& sink, std::string& reason) override {
        if (index != slot_.index || !slot_.decodes) {
            reason = "no data decoded for this entry";
            return kErrInternal;
        }
        if (slot_.dataSize && !sink.Write(slot_.data.get(), slot_.dataSize)) {
            reason = "output refused";
            return kErrWrite;
        }
        reason = slot_.decodeWhy;
        return slot_.decodeRc;
    }

private:
    const Reader& real_;
    Slot& slot_;
};

// A file decoded ahead is held in memory until it is written: only small files are, and a
// batch holds at most this much, so memory stays bounded whatever the archive holds.
constexpr std::uint64_t kAheadFile = 1u << 20;
constexpr std::uint64_t kAheadBatch = 16u << 20;
constexpr std::size_t kBatchFiles = 1024;

class ParallelExtract {
public:
    ParallelExtract(Reader& reader, Extractor& writer, Outcome& out)
        : reader_(reader), writer_(writer), out_(out), entries_(reader.Entries()),
          threads_(ExtractThreads()), concurrent_(reader.ConcurrentDecode()) {}

    void Add(std::size_t index) {
        const Entry& e = entries_[index];
        std::vector<std::string> parts;
        std::string why;
        const bool safe = SplitSafePath(e.name, parts, why);
        const bool decodes = safe && !e.encrypted;
        bool batched = threads_ > 1 && e.type == EntryType::File;
        // Without concurrent decoding one thread reads ahead for the writers, into memory.
        if (batched && !concurrent_ && decodes && e.size > kAheadFile) batched = false;
        if (!batched) {
            Flush();
            std::string reason;
            // Alone on its thread: the other cores may take its writing and checking.
            int rc = writer_.Extract(reader_, index, reason, &cache_, threads_ > 1);
            if (rc != kOk) out_.Fail(rc, reason);
            return;
        }
        if (safe && !paths_.Take(parts)) {
            Flush();
            paths_.Take(parts);
        }
        if (!concurrent_ && decodes) {
            if (ahead_ + e.size > kAheadBatch) {
                Flush();
                paths_.Take(parts);
            }
            ahead_ += e.size;
        }
        Slot s;
        s.index = index;
        s.decodes = decodes;
        slots_.push_back(std::move(s));
        if (slots_.size() >= kBatchFiles) Flush();
    }

    void Flush() {
        if (!slots_.empty()) {
            if (concurrent_) RunConcurrent();
            else RunPipelined();
            for (const Slot& s : slots_)
                if (s.rc != kOk) out_.Fail(s.rc, s.reason);
        }
        slots_.clear();
        paths_.Clear();
        ahead_ = 0;
    }

private:
    // Every thread takes the next file and extracts it, decoding included.
    void RunConcurrent() {
        std::atomic<std::size_t> next{0};
        std::mutex m;
        std::exception_ptr error;
        auto work = [&] {
            FolderCache cache;
            for (std::size_t k; (k = next.fetch_add(1)) < slots_.size();) {
                // The last file of a batch runs while the other threads run out of work, so a
                // large one may keep a second core busy with its writing.
                const bool last = k + 1 == slots_.size();
                try {
                    slots_[k].rc = writer_.Extract(reader_, slots_[k].index, slots_[k].reason, &cache, last);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(m);
                    if (!error) error = std::current_exception();
                }
            }
        };
        RunOn(std::min<std::size_t>(threads_, slots_.size()) - 1, work, work);
        if (error) std::rethrow_exception(error);
    }

    // This thread decodes the files in archive order, the others write them as they come.
    void RunPipelined() {
        std::atomic<std::size_t> next{0};
        std::mutex m;
        std::condition_variable cv;
        std::exception_ptr error;
        auto write = [&] {
            FolderCache cache;
            for (std::size_t k; (k = next.fetch_add(1)) < slots_.size();) {
                Slot& s = slots_[k];
                {
                    std::unique_lock<std::mutex> lock(m);
                    cv.wait(lock, [&] { return s.ready; });
                }
                try {
                    ReplayReader replay(reader_, s);
                    s.rc = writer_.Extract(replay, s.index, s.reason, &cache);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(m);
                    if (!error) error = std::current_exception();
                }
                buffers_.Put(std::move(s.data), s.dataCapacity);
            }
        };
        auto decode = [&] {
            for (Slot& s : slots_) {
                if (s.decodes) {
                    try {
                        // One byte more than the entry's size, so that a reader delivering
                        // too much is caught by the writer as it would be without reading ahead.
                        const std::size_t room = static_cast<std::size_t>(entries_[s.index].size) + 1;
                        s.data = buffers_.Get(room, s.dataCapacity);
                        AheadSink sink(s.data.get(), room);
                        s.decodeRc = reader_.Decode(s.index, sink, s.decodeWhy);
                        s.dataSize = sink.Used();
                    } catch (...) {
                        std::lock_guard<std::mutex> lock(m);
                        if (!error) error = std::current_exception();
                        s.decodeRc = kErrInternal;
                        s.decodeWhy = "internal error";
                    }
                }
                {
                    std::lock_guard<std::mutex> lock(m);
                    s.ready = true;
                }
                cv.notify_all();
            }
        };
        RunOn(std::min<std::size_t>(threads_, slots_.size()), write, decode);
        if (error) std::rethrow_exception(error);
    }

    // Runs `extra` copies of `other` on new threads and `self` on this one, and waits for all.
    // When no thread can be started, this thread does the others' share afterwards.
    template <class Other, class Self>
    static void RunOn(std::size_t extra, Other& other, Self& self) {
        std::vector<std::thread> pool;
        for (std::size_t i = 0; i < extra; ++i) {
            try {
                pool.emplace_back(other);
            } catch (const std::system_error&) {
                break;
            }
        }
        self();
        for (auto& t : pool) t.join();
        if (pool.empty() && extra > 0) other();
    }

    Reader& reader_;
    Extractor& writer_;
    Outcome& out_;
    const EntryList& entries_;
    const unsigned threads_;
    const bool concurrent_;
    std::vector<Slot> slots_;
    BatchPaths paths_;
    FolderCache cache_;  // for entries extracted on this thread, one at a time
    std::uint64_t ahead_ = 0;
    AheadBuffers buffers_{kAheadBatch};
};

int RunExtract(const Format& f, const Command& cmd, char* output, std::uint32_t size) {
    Outcome out;
    if (cmd.args.size() < 2) {
        out.Fail(kErrCommand, "extract needs an archive and a destination folder");
        PutText(output, size, out.Text(f.kind));
        return out.code;
    }
    std::unique_ptr<Reader> reader = f.create();
    std::string why;
    int rc = reader->Open(cmd.args[0], why);
    if (rc != kOk) {
        out.Fail(rc, why);
        PutText(output, size, out.Text(f.kind));
        return out.code;
    }
    const auto& entries = reader->Entries();
    std::vector<bool> wanted(entries.size(), cmd.args.size() == 2);
    if (cmd.args.size() > 2) {
        MemberIndex index(entries);
        for (std::size_t a = 2; a < cmd.args.size(); ++a) {
            auto hits = index.Match(cmd.args[a]);
            if (hits.empty()) out.Fail(kErrNoMatch, "no member named " + cmd.args[a]);
            for (std::size_t i : hits) wanted[i] = true;
        }
    }
    Extractor writer;
    rc = writer.Open(cmd.args[1], why);
    if (rc != kOk) {
        out.Fail(rc, why);
        PutText(output, size, out.Text(f.kind));
        return out.code;
    }
    ParallelExtract run(*reader, writer, out);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (wanted[i]) run.Add(i);
    run.Flush();
    writer.Finish();
    // Entries past a damaged header could not be listed, so "everything" was not done.
    std::string damage = reader->Damage();
    if (cmd.args.size() == 2 && !damage.empty()) out.Fail(kErrFormat, damage);
    PutText(output, size, out.Text(f.kind));
    return out.code;
}

int RunDelete(const Format& f, const Command& cmd, char* output, std::uint32_t size) {
    std::string why;
    int rc;
    if (cmd.args.size() < 2) {
        rc = kErrCommand;
        why = "delete needs an archive and at least one member";
    } else {
        std::vector<std::string> members(cmd.args.begin() + 1, cmd.args.end());
        rc = f.remove(cmd.args[0], members, why);
    }
    PutText(output, size, rc == kOk ? std::string() : OneLine(std::string(f.kind) + ": " + why));
    return rc;
}

// The handle table behind HARC. Handles count up from 1 and are never reused within a run,
// so a stale handle cannot reach someone else's archive.
struct Session {
    const Format* format;
    std::unique_ptr<Reader> reader;
    std::size_t next = 0;
    std::string wildcard;
};

constexpr std::size_t kMaxSessions = 4096;

std::mutex g_mutex;
std::map<HARC, std::unique_ptr<Session>> g_sessions;
HARC g_nextHandle = 1;

int NextEntry(Session& s, TEntryInfo* info) {
    const auto& entries = s.reader->Entries();
    while (s.next < entries.size()) {
        const Entry& e = entries[s.next++];
        if (WildcardMatch(s.wildcard, e.name)) {
            FillEntryInfo(e, *info);
            return kOk;
        }
    }
    return kFindEnd;
}

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) {
    if (pattern.empty() || pattern == "*" || pattern == "*.*") return true;
    // Iterative glob with one backtrack point: linear in practice, never recursive.
    std::size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::size_t> MatchMember(const EntryList& entries, const std::string& member) {
    return MemberIndex(entries).Match(member);
}

MemberIndex::MemberIndex(const EntryList& entries) : entries_(entries), byName_(entries.size()) {
    for (std::size_t i = 0; i < byName_.size(); ++i) byName_[i] = i;
    std::stable_sort(byName_.begin(), byName_.end(),
                     [&](std::size_t a, std::size_t b) { return entries_[a].name < entries_[b].name; });
}

std::vector<std::size_t> MemberIndex::Match(const std::string& member) const {
    auto before = [&](std::size_t i, std::string_view key) { return std::string_view(entries_[i].name) < key; };
    std::vector<std::size_t> hits;
    bool folder = false;
    auto it = std::lower_bound(byName_.begin(), byName_.end(), std::string_view(member), before);
    for (; it != byName_.end() && entries_[*it].name == member; ++it) {
        hits.push_back(*it);
        if (entries_[*it].type == EntryType::Folder) folder = true;
    }
    if (folder) {
        // Everything stored below the folder sorts together, right after names equal to its prefix.
        const std::string prefix = member + "/";
        it = std::lower_bound(byName_.begin(), byName_.end(), std::string_view(prefix), before);
        for (; it != byName_.end() && entries_[*it].name.compare(0, prefix.size(), prefix) == 0; ++it)
            hits.push_back(*it);
    }
    std::sort(hits.begin(), hits.end());
    return hits;
}

void SetExtractThreads(unsigned count) { g_extractThreads.store(count); }

void FillEntryInfo(const Entry& e, TEntryInfo& info) {
    std::memset(&info, 0, sizeof info);
    auto clamp32 = [](std::uint64_t v) {
        return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
    };
    info.OriginalSize = clamp32(e.size);
    info.CompressedSize = clamp32(e.packed);
    info.Crc = e.crc;
    info.Flag = e.flag;
    info.OsType = e.osType;
    std::uint64_t ratio = 0;
    if (e.size > 0) {
        // Per mille of compressed to original; computed in 128 bits' worth of care.
        unsigned __int128 r = static_cast<unsigned __int128>(e.packed) * 1000 / e.size;
        ratio = r > 0xFFFF ? 0xFFFF : static_cast<std::uint64_t>(r);
    }
    info.Ratio = static_cast<std::uint16_t>(ratio);
    info.Date = e.dosDate;
    info.Time = e.dosTime;
    std::string_view name = Utf8Prefix(e.name, sizeof info.FileName - 1);
    std::memcpy(info.FileName, name.data(), name.size());
    std::string_view attr = Utf8Prefix(e.attr, sizeof info.Attribute - 1);
    std::memcpy(info.Attribute, attr.data(), attr.size());
    std::string_view method = Utf8Prefix(e.method, sizeof info.Mode - 1);
    std::memcpy(info.Mode, method.data(), method.size());
}

int RunCommand(const Format& f, const char* cmdLine, char* output, std::uint32_t size) {
    try {
        if (output && size > 0) output[0] = '\0';
        Command cmd;
        std::string why;
        if (!ParseCommand(cmdLine, cmd, why) || !CheckSwitches(cmd, why)) {
            PutText(output, size, OneLine(std::string(f.kind) + ": " + why));
            return kErrCommand;
        }
        if (SameWord(cmd.word, f.printWord)) return RunPrint(f, cmd, output, size);
        if (SameWord(cmd.word, f.extractWord)) return RunExtract(f, cmd, output, size);
        if (f.deleteWord && f.remove && SameWord(cmd.word, f.deleteWord)) return RunDelete(f, cmd, output, size);
        PutText(output, size, OneLine(std::string(f.kind) + ": unknown command " + cmd.word));
        return kErrCommand;
    } catch (const std::bad_alloc&) {
        PutText(output, size, std::string(f.kind) + ": out of memory");
        return kErrInternal;
    } catch (...) {
        PutText(output, size, std::string(f.kind) + ": internal error");
        return kErrInternal;
    }
}

HARC OpenArchive(const Format& f, const char* path) {
    if (!path) return 0;
    try {
        auto s = std::make_unique<Session>();
        s->format = &f;
        s->reader = f.create();
        std::string why;
        if (s->reader->Open(path, why) != kOk) return 0;
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_sessions.size() >= kMaxSessions || g_nextHandle == 0) return 0;
        HARC h = g_nextHandle++;
        g_sessions[h] = std::move(s);
        return h;
    } catch (...) {
        return 0;
    }
}

int CloseArchive(HARC h) {
    std::unique_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_sessions.find(h);
        if (it == g_sessions.end()) return kErrCommand;
        s = std::move(it->second);
        g_sessions.erase(it);
    }
    return kOk;
}

int CheckArchive(const Format& f, const char* path) {
    if (!path) return 0;
    try {
        if (f.check) return f.check(path) ? 1 : 0;
        std::string why;
        return f.create()->Open(path, why) == kOk ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int GetFileCount(const Format& f, const char* path) {
    if (!path) return -1;
    try {
        auto reader = f.create();
        std::string why;
        if (reader->Open(path, why) != kOk) return -1;
        std::size_t n = reader->Entries().size();
        return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
    } catch (...) {
        return -1;
    }
}

int FindFirst(HARC h, const char* wildcard, TEntryInfo* info) {
    if (!info) return kErrCommand;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_sessions.find(h);
    if (it == g_sessions.end()) return kErrCommand;
    it->second->next = 0;
    it->second->wildcard = wildcard ? wildcard : "*";
    return NextEntry(*it->second, info);
}

int FindNext(HARC h, TEntryInfo* info) {
    if (!info) return kErrCommand;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_sessions.find(h);
    if (it == g_sessions.end()) return kErrCommand;
    return NextEntry(*it->second, info);
}

int TestArchive(const Format& f, const std::string& path, std::string& reason) {
    auto reader = f.create();
    int rc = reader->Open(path, reason);
    if (rc != kOk) return rc;
    int result = kOk;
    for (std::size_t i = 0; i < reader->Entries().size(); ++i) {
        if (reader->Entries()[i].type != EntryType::File) continue;
        NullSink sink;
        std::string why;
        rc = reader->Decode(i, sink, why);
        if (rc != kOk && result == kOk) {
            result = rc;
            reason = reader->Entries()[i].name + ": " + why;
        }
    }
    if (result == kOk && !reader->Damage().empty()) {
        result = kErrFormat;
        reason = reader->Damage();
    }
    return result;
}

}  // namespace arc
