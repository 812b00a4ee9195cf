// A stand-in archiver library for tests. It records every call with its arguments and answers
// from values the test sets. Built once per kind, so each copy has its own state.
// Built with FAKE_PARTIAL it lacks FindNext, the command entry and the optional exports, to
// show what a library missing an export does to the program.
//
// Print size: with "printsize" set, GetPrintSize tells how many bytes of the scripted output the
// last command wrote, as a library does after a print; otherwise it answers as after no print.
//
// Progress: with "progress" set to N, a command reports N + 1 steps through the callback the
// calling thread installed (an entry name and bytes 100 per step), and returns 14 with what it
// "wrote" as soon as the callback asks to stop. With "hold" set, a command whose line contains
// that text keeps reporting (a millisecond apart, for at most 30 seconds) until it is asked to
// stop, so a test can cancel at exactly that command. "replace" names a file the command
// replaces by a new one, as an archive's member of the archive's own name would. With "password"
// set, a command without a "-p" switch answers 7 (password needed) and one whose switch holds
// another password answers 15 (wrong password); only the right one goes on as scripted.
// Overwrite: "ask" lists full target paths, separated by "|"; before its progress an extract
// command asks the callback the calling thread installed about each (the existing file's size and
// time from the file, when it is there; the member's 100 bytes at 1000000000), as a library would,
// logs "FakeAsk|target|answer", lists a skipped one as "FAKE: skipped target" and stops with 14
// at a cancel. An "all" answer is asked no more in that command.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archiver.h"

namespace {
std::string g_log;
std::map<std::string, std::string> g_values;
std::vector<TEntryInfo> g_entries;
std::vector<std::pair<std::uint64_t, std::uint64_t>> g_sizes64;  // per entry; all ones: none given
std::size_t g_cursor = 0;
long long g_written = -1;  // bytes of the scripted output the last command wrote
thread_local TArchiverProgress t_progress = nullptr;
thread_local void* t_user = nullptr;
thread_local TArchiverOverwrite t_ask = nullptr;
thread_local void* t_askUser = nullptr;
constexpr std::uint64_t kNoSize64 = ~std::uint64_t(0);

int Value(const char* key, int fallback) {
    auto it = g_values.find(key);
    return it == g_values.end() ? fallback : std::atoi(it->second.c_str());
}

void Log(const std::string& line) { g_log += line + "\n"; }

HARC Open(const char* fn, void* wnd, const char* path, uint32_t mode) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "|%u|%s", mode, wnd ? "wnd" : "null");
    Log(std::string(fn) + "|" + path + buf);
    return static_cast<HARC>(Value("open", 7));
}
int Close(const char* fn, HARC h) {
    Log(std::string(fn) + "|" + std::to_string(h));
    return Value("close", 0);
}
int Check(const char* fn, const char* path, int mode) {
    Log(std::string(fn) + "|" + path + "|" + std::to_string(mode));
    return Value("check", 1);
}
int Count(const char* fn, const char* path) {
    Log(std::string(fn) + "|" + path);
    return Value("count", static_cast<int>(g_entries.size()));
}
int Next(TEntryInfo* info) {
    if (g_cursor >= g_entries.size()) return Value("end", -1);
    std::memcpy(info, &g_entries[g_cursor++], sizeof(TEntryInfo) - 2);  // the record is 558 bytes
    return 0;
}
int First(const char* fn, HARC h, const char* wildcard, TEntryInfo* info) {
    Log(std::string(fn) + "|" + std::to_string(h) + "|" + wildcard);
    g_cursor = 0;
    return Next(info);
}
[[maybe_unused]] int FindNextImpl(const char* fn, HARC h, TEntryInfo* info) {
    Log(std::string(fn) + "|" + std::to_string(h));
    return Next(info);
}
// Runs the scripted progress of one command; false when the callback asked to stop.
bool Report(const std::string& cmd, std::string& written) {
    if (!t_progress) return true;
    const int steps = Value("progress", 0);
    auto hold = g_values.find("hold");
    const bool holding = hold != g_values.end() && cmd.find(hold->second) != std::string::npos;
    TProgressInfo info{};
    info.Size = sizeof info;
    info.EntriesTotal = static_cast<std::uint64_t>(steps);
    info.BytesTotal = 100 * static_cast<std::uint64_t>(steps);
    info.ArchivePath = "";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int i = 0; i <= steps || holding; ++i) {
        const int step = i <= steps ? i : steps;
        const std::string name = "member" + std::to_string(step);
        info.EntriesDone = static_cast<std::uint64_t>(step);
        info.BytesDone = 100 * static_cast<std::uint64_t>(step);
        info.EntryName = name.c_str();
        if (t_progress(&info, t_user) != 0) return false;
        if (i > 0 && i <= steps) written += "member" + std::to_string(i - 1) + "\n";
        if (i >= steps && holding) {
            if (std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

// The password of the command's "-p" switch (its quotes undone), or nullopt without one.
std::optional<std::string> PasswordOf(const std::string& cmd) {
    const std::size_t at = cmd.find(" -p");
    if (at == std::string::npos) return std::nullopt;
    std::string password;
    std::size_t i = at + 3;
    if (i < cmd.size() && cmd[i] == '"') {
        for (++i; i < cmd.size(); ++i) {
            if (cmd[i] == '"' && (i + 1 >= cmd.size() || cmd[i + 1] != '"')) break;
            if (cmd[i] == '"') ++i;
            password += cmd[i];
        }
    } else {
        for (; i < cmd.size() && cmd[i] != ' '; ++i) password += cmd[i];
    }
    return password;
}

// Asks about each scripted target; false at a cancel. Skipped targets are listed in `text`.
bool AskAboutTargets(std::string& text) {
    auto it = g_values.find("ask");
    if (it == g_values.end() || !t_ask) return true;
    int all = -1;
    std::string list = it->second;
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = list.find('|', at);
        if (end == std::string::npos) end = list.size();
        const std::string target = list.substr(at, end - at);
        at = end + 1;
        if (target.empty()) continue;
        TOverwriteInfo info{};
        info.Size = sizeof info;
        info.TargetPath = target.c_str();
        const std::size_t slash = target.rfind('/');
        const std::string entry = slash == std::string::npos ? target : target.substr(slash + 1);
        info.EntryName = entry.c_str();
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0) {
            info.ExistingSize = static_cast<std::uint64_t>(st.st_size);
            info.ExistingTime = st.st_mtime;
        }
        info.EntrySize = 100;
        info.EntryTime = 1000000000;
        info.EntryHasTime = 1;
        const int answer = all >= 0 ? all : t_ask(&info, t_askUser);
        if (all < 0) Log("FakeAsk|" + target + "|" + std::to_string(answer));
        if (answer == ARCHIVER_OVERWRITE_REPLACE_ALL || answer == ARCHIVER_OVERWRITE_SKIP_ALL) all = answer;
        if (answer == ARCHIVER_OVERWRITE_SKIP || answer == ARCHIVER_OVERWRITE_SKIP_ALL)
            text += "FAKE: skipped " + target + "\n";
        else if (answer != ARCHIVER_OVERWRITE_REPLACE && answer != ARCHIVER_OVERWRITE_REPLACE_ALL &&
                 answer != ARCHIVER_OVERWRITE_KEEP_BOTH)
            return false;
    }
    return true;
}

[[maybe_unused]] int Command(const char* fn, void* wnd, const char* cmd, char* out, uint32_t size) {
    Log(std::string(fn) + "|" + cmd + "|" + std::to_string(size) + (wnd ? "|wnd" : "|null"));
    g_written = -1;
    auto replace = g_values.find("replace");
    if (replace != g_values.end()) {
        ::unlink(replace->second.c_str());
        std::ofstream(replace->second, std::ios::binary) << "the member that took the archive's name\n";
    }
    auto password = g_values.find("password");
    if (password != g_values.end()) {
        const std::optional<std::string> given = PasswordOf(cmd);
        if (!given || *given != password->second) {
            const char* reason =
                given ? "secret.txt: パスワードが違います" : "secret.txt: 暗号化されています（パスワードが必要です）";
            // A failed print leaves an empty text, its reason after the NUL; other commands' output is the reason.
            const bool print = std::strncmp(cmd, "p ", 2) == 0 || std::strncmp(cmd, "-p ", 3) == 0;
            if (out && size > 1) std::snprintf(out + (print ? 1 : 0), size - 1, "%s", reason);
            if (out && size > 0 && print) out[0] = '\0';
            return given ? ARCHIVER_WRONG_PASSWORD : ARCHIVER_ENCRYPTED;
        }
    }
    std::string written, skipped;
    if (!AskAboutTargets(skipped)) {
        const std::string text = "cancelled at a question\n" + skipped;
        if (out && size > 0) std::snprintf(out, size, "%s", text.c_str());
        return ARCHIVER_CANCELLED;
    }
    if (!skipped.empty() && g_values.find("output") == g_values.end() && out && size > 0)
        std::snprintf(out, size, "%s", skipped.c_str());
    if (!Report(cmd, written)) {
        const std::string text = "中止しました。書き出し済み：\n" + written;
        if (out && size > 0) std::snprintf(out, size, "%s", text.c_str());
        return ARCHIVER_CANCELLED;
    }
    auto it = g_values.find("output");
    if (it != g_values.end() && out && size > 0) {
        // "\\0" in the scripted text stands for a NUL byte, to show where the program stops reading.
        std::string text = it->second;
        for (std::size_t p; (p = text.find("\\0")) != std::string::npos;) text.replace(p, 2, std::string(1, '\0'));
        std::size_t n = text.size() < size ? text.size() : size;
        std::memcpy(out, text.data(), n);
        g_written = static_cast<long long>(n);
    }
    return Value("result", 0);
}
}  // namespace

extern "C" {
ARCHIVER_EXPORT void FakeArcReset() {
    g_log.clear();
    g_values.clear();
    g_entries.clear();
    g_sizes64.clear();
    g_cursor = 0;
    g_written = -1;
}
ARCHIVER_EXPORT const char* FakeArcLog() { return g_log.c_str(); }
ARCHIVER_EXPORT void FakeArcSet(const char* key, const char* value) { g_values[key] = value; }
ARCHIVER_EXPORT void FakeArcAddEntry(const TEntryInfo* info) {
    g_entries.push_back(*info);
    g_sizes64.emplace_back(kNoSize64, kNoSize64);
}
// The 64-bit sizes of the entry added last.
ARCHIVER_EXPORT void FakeArcSetSize64(std::uint64_t original, std::uint64_t compressed) {
    if (!g_sizes64.empty()) g_sizes64.back() = {original, compressed};
}
}

namespace {
[[maybe_unused]] int SetProgressImpl(TArchiverProgress callback, void* user) {
    t_progress = callback;
    t_user = callback ? user : nullptr;
    return 0;
}
[[maybe_unused]] int SetOverwriteImpl(TArchiverOverwrite callback, void* user) {
    t_ask = callback;
    t_askUser = callback ? user : nullptr;
    return 0;
}
[[maybe_unused]] int Size64(HARC, std::uint64_t* original, std::uint64_t* compressed) {
    if (g_cursor == 0 || g_cursor > g_entries.size() || !original || !compressed) return 1;
    const auto& [o, c] = g_sizes64[g_cursor - 1];
    *original = o != kNoSize64 ? o : g_entries[g_cursor - 1].OriginalSize;
    *compressed = c != kNoSize64 ? c : g_entries[g_cursor - 1].CompressedSize;
    return 0;
}
[[maybe_unused]] int PrintSize(std::uint64_t* size) {
    const bool told = g_values.count("printsize") && g_written >= 0;
    if (size) *size = told ? static_cast<std::uint64_t>(g_written) : 0;
    return told ? 0 : 1;
}
}  // namespace

#define FAKE_COMMON(P)                                                                                               \
    ARCHIVER_EXPORT HARC P##OpenArchive(void* wnd, const char* path, uint32_t mode) {                                \
        return Open(#P "OpenArchive", wnd, path, mode);                                                              \
    }                                                                                                                \
    ARCHIVER_EXPORT int P##CloseArchive(HARC h) { return Close(#P "CloseArchive", h); }                              \
    ARCHIVER_EXPORT int P##CheckArchive(const char* path, int mode) { return Check(#P "CheckArchive", path, mode); } \
    ARCHIVER_EXPORT int P##GetFileCount(const char* path) { return Count(#P "GetFileCount", path); }                 \
    ARCHIVER_EXPORT int P##FindFirst(HARC h, const char* w, TEntryInfo* i) { return First(#P "FindFirst", h, w, i); }

#define FAKE_FULL(P)                                                                                              \
    ARCHIVER_EXPORT int P##FindNext(HARC h, TEntryInfo* i) { return FindNextImpl(#P "FindNext", h, i); }          \
    ARCHIVER_EXPORT int P(void* wnd, const char* cmd, char* out, uint32_t size) {                                 \
        return Command(#P, wnd, cmd, out, size);                                                                  \
    }                                                                                                             \
    ARCHIVER_EXPORT int P##SetProgress(TArchiverProgress cb, void* user) { return SetProgressImpl(cb, user); }    \
    ARCHIVER_EXPORT int P##SetOverwrite(TArchiverOverwrite cb, void* user) { return SetOverwriteImpl(cb, user); } \
    ARCHIVER_EXPORT int P##GetEntrySize64(HARC h, std::uint64_t* o, std::uint64_t* c) { return Size64(h, o, c); } \
    ARCHIVER_EXPORT int P##GetPrintSize(std::uint64_t* size) { return PrintSize(size); }

// The exports under the prefix of the kind this copy stands in for (FAKE_PREFIX, from the build's
// list of kinds); one more step, so that the prefix is expanded before it is pasted.
#define FAKE_EXPORTS(M, P) M(P)
FAKE_EXPORTS(FAKE_COMMON, FAKE_PREFIX)
#ifndef FAKE_PARTIAL
FAKE_EXPORTS(FAKE_FULL, FAKE_PREFIX)
#endif
