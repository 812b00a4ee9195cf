#pragma once
// A handle on the copy of the recording archiver library (tests/fakes) that the code under test
// loaded for one kind: its call log, its scripted answers and its entries. Taking it resets it.
#include <cstdint>
#include <string>
#include <vector>

#include "archiver.h"

namespace testsupport {

class FakeArchiver {
public:
    // `folder`/`file` must already be loaded by the code under test; otherwise Loaded() is false.
    FakeArchiver(const std::string& folder, const std::string& file);
    ~FakeArchiver();
    FakeArchiver(const FakeArchiver&) = delete;
    FakeArchiver& operator=(const FakeArchiver&) = delete;

    bool Loaded() const { return h_ != nullptr; }
    std::string Log() const;
    void Set(const char* key, const std::string& value);
    void Add(const TEntryInfo& info);
    // The 64-bit sizes the optional export gives for the entry added last.
    void SetSize64(std::uint64_t original, std::uint64_t compressed);
    // How many log lines start with `call` (an export name and "|", e.g. the prefix + "CheckArchive|").
    int Count(const std::string& call) const;
    // The command lines the command entry `entry` (named by the bare prefix) received, in order.
    std::vector<std::string> Commands(const std::string& entry) const;

private:
    void* h_ = nullptr;
    const char* (*log_)() = nullptr;
    void (*set_)(const char*, const char*) = nullptr;
    void (*add_)(const TEntryInfo*) = nullptr;
    void (*size64_)(std::uint64_t, std::uint64_t) = nullptr;
};

// A listing record with a name, an attribute text and a size; everything else zero.
TEntryInfo EntryRecord(const std::string& name, const std::string& attr, std::uint32_t size = 10);

}  // namespace testsupport
