// The listing half of an archiver library: the handle table behind HARC with FindFirst and
// FindNext, and the questions asked of an archive by its path.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "Commands.h"
#include "Names.h"

namespace arc {

namespace {

// The handle table behind HARC. Handles count up from 1 and are never reused within a run,
// so a stale handle cannot reach someone else's archive.
// A format that lists in windows holds one window of entries at a time: a handle on an archive
// of a million entries then costs a few MiB while the caller builds its own rows from it.
struct Session {
    const Format* format;
    std::unique_ptr<Reader> reader;
    std::size_t window = 0;  // the reader's current window
    std::size_t next = 0;    // in that window
    std::string wildcard;
    // The sizes of the entry FindFirst/FindNext gave last: kept apart from the entry, which may
    // belong to a window that has since been replaced.
    bool delivered = false;
    std::uint64_t size = 0, packed = 0;
    // The reader threw (out of memory loading a window): its state is unknown, so the handle
    // lists nothing more and only closes.
    bool broken = false;
};

constexpr std::size_t kMaxSessions = 4096;

std::mutex g_mutex;
std::map<HARC, std::unique_ptr<Session>> g_sessions;
HARC g_nextHandle = 1;

// Moves the session to `window`; an error (the archive could not be read again) leaves it where
// it was, so the caller sees the failure and a later call may try again.
int MoveTo(Session& s, std::size_t window) {
    if (window == s.window) return kOk;
    std::string why;
    const int rc = s.reader->LoadWindow(window, why);
    if (rc != kOk) return rc;
    s.window = window;
    s.next = 0;
    return kOk;
}

int NextEntry(Session& s, TEntryInfo* info) {
    for (;;) {
        const auto& entries = s.reader->Entries();
        while (s.next < entries.size()) {
            const Entry& e = entries[s.next++];
            if (WildcardMatch(s.wildcard, e.name)) {
                FillEntryInfo(e, *info);
                s.delivered = true;
                s.size = e.size;
                s.packed = e.packed;
                return kOk;
            }
        }
        if (s.window + 1 >= s.reader->WindowCount()) return kFindEnd;
        const int rc = MoveTo(s, s.window + 1);
        if (rc != kOk) return rc;
    }
}

// One FindFirst/FindNext step on `s`. No exception leaves it: a reader that throws breaks the
// handle, and this and every later step on it fail with kErrInternal.
template <class Step>
int Deliver(Session& s, Step&& step) {
    if (s.broken) return kErrInternal;
    try {
        return step();
    } catch (...) {
        s.broken = true;
        s.delivered = false;
        return kErrInternal;
    }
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

void FillEntryInfo(const Entry& e, TEntryInfo& info) {
    std::memset(&info, 0, sizeof info);
    auto clamp32 = [](std::uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v); };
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

HARC OpenArchive(const Format& f, const char* path) {
    if (!path) return 0;
    auto s = std::make_unique<Session>();
    s->format = &f;
    s->reader = f.create();
    std::string why;
    if (s->reader->Open(path, why, f.listsInWindows ? ExtractWindow() : Reader::kWholeListing) != kOk) return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_sessions.size() >= kMaxSessions || g_nextHandle == 0) return 0;
    HARC h = g_nextHandle++;
    g_sessions[h] = std::move(s);
    return h;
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
    if (f.check) return f.check(path) ? 1 : 0;
    std::string why;
    return f.create()->Open(path, why) == kOk ? 1 : 0;
}

int GetFileCount(const Format& f, const char* path) {
    if (!path) return -1;
    auto reader = f.create();
    std::string why;
    std::uint64_t n = 0;
    if (reader->Count(path, n, why) != kOk) return -1;
    return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
}

int FindFirst(HARC h, const char* wildcard, TEntryInfo* info) {
    if (!info) return kErrCommand;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_sessions.find(h);
    if (it == g_sessions.end()) return kErrCommand;
    Session& s = *it->second;
    return Deliver(s, [&] {
        s.delivered = false;
        const int rc = MoveTo(s, 0);
        if (rc != kOk) return rc;
        s.next = 0;
        s.wildcard = wildcard ? wildcard : "*";
        return NextEntry(s, info);
    });
}

int FindNext(HARC h, TEntryInfo* info) {
    if (!info) return kErrCommand;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_sessions.find(h);
    if (it == g_sessions.end()) return kErrCommand;
    Session& s = *it->second;
    return Deliver(s, [&] { return NextEntry(s, info); });
}

int SetCodePage(const char* codePage) {
    if (!codePage || !*codePage) {
        SetThreadCodePage(nullptr);
        return kOk;
    }
    CodePage page;
    if (!CodePageNamed(codePage, page)) return kErrCommand;
    SetThreadCodePage(&page);
    return kOk;
}

int GetCodePage(HARC h, char* name, std::uint32_t size) {
    if (!name || size == 0) return kErrCommand;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_sessions.find(h);
    if (it == g_sessions.end()) return kErrCommand;
    const Reader& r = *it->second->reader;
    // An archive whose names were all ASCII or UTF-8 was read as UTF-8, unless a page was chosen.
    const char* text = IsByHand(r.NamesPage()) || r.LegacyNames() ? CodePageName(r.NamesPage()) : "UTF-8";
    const std::size_t n = std::strlen(text);
    if (n >= size) {
        name[0] = '\0';
        return kErrBuffer;
    }
    std::memcpy(name, text, n + 1);
    return kOk;
}

int GetEntrySize64(HARC h, std::uint64_t* original, std::uint64_t* compressed) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_sessions.find(h);
    if (it == g_sessions.end() || !it->second->delivered) return kErrCommand;
    if (original) *original = it->second->size;
    if (compressed) *compressed = it->second->packed;
    return kOk;
}

}  // namespace arc
