// A stand-in archiver library for tests. It records every call with its arguments and answers
// from values the test sets. Built once per library file name, so each copy has its own state.
// Built with FAKE_PARTIAL it lacks FindNext and the command entry, to show what a library
// missing an export does to the program.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archiver.h"

namespace {
std::string g_log;
std::map<std::string, std::string> g_values;
std::vector<TEntryInfo> g_entries;
std::size_t g_cursor = 0;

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
[[maybe_unused]] int Command(const char* fn, void* wnd, const char* cmd, char* out, uint32_t size) {
    Log(std::string(fn) + "|" + cmd + "|" + std::to_string(size) + (wnd ? "|wnd" : "|null"));
    auto it = g_values.find("output");
    if (it != g_values.end() && out && size > 0) {
        // "\\0" in the scripted text stands for a NUL byte, to show where the program stops reading.
        std::string text = it->second;
        for (std::size_t p; (p = text.find("\\0")) != std::string::npos;) text.replace(p, 2, std::string(1, '\0'));
        std::size_t n = text.size() < size ? text.size() : size;
        std::memcpy(out, text.data(), n);
    }
    return Value("result", 0);
}
}  // namespace

extern "C" {
ARCHIVER_EXPORT void FakeArcReset() {
    g_log.clear();
    g_values.clear();
    g_entries.clear();
    g_cursor = 0;
}
ARCHIVER_EXPORT const char* FakeArcLog() { return g_log.c_str(); }
ARCHIVER_EXPORT void FakeArcSet(const char* key, const char* value) { g_values[key] = value; }
ARCHIVER_EXPORT void FakeArcAddEntry(const TEntryInfo* info) { g_entries.push_back(*info); }
}

#define FAKE_COMMON(P)                                                                                          \
    ARCHIVER_EXPORT HARC P##OpenArchive(void* wnd, const char* path, uint32_t mode) { return Open(#P "OpenArchive", wnd, path, mode); } \
    ARCHIVER_EXPORT int P##CloseArchive(HARC h) { return Close(#P "CloseArchive", h); }                         \
    ARCHIVER_EXPORT int P##CheckArchive(const char* path, int mode) { return Check(#P "CheckArchive", path, mode); } \
    ARCHIVER_EXPORT int P##GetFileCount(const char* path) { return Count(#P "GetFileCount", path); }            \
    ARCHIVER_EXPORT int P##FindFirst(HARC h, const char* w, TEntryInfo* i) { return First(#P "FindFirst", h, w, i); }

#define FAKE_FULL(P)                                                                                            \
    ARCHIVER_EXPORT int P##FindNext(HARC h, TEntryInfo* i) { return FindNextImpl(#P "FindNext", h, i); }        \
    ARCHIVER_EXPORT int P(void* wnd, const char* cmd, char* out, uint32_t size) { return Command(#P, wnd, cmd, out, size); }

FAKE_COMMON(Unlha)
FAKE_COMMON(UnZip)
FAKE_COMMON(Cab)
FAKE_COMMON(Unarj)
#ifndef FAKE_PARTIAL
FAKE_FULL(Unlha)
FAKE_FULL(UnZip)
FAKE_FULL(Cab)
FAKE_FULL(Unarj)
#endif
