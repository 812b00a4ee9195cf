#include "FakeArchiver.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace testsupport {

FakeArchiver::FakeArchiver(const std::string& folder, const std::string& file) {
    h_ = dlopen((folder + "/" + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h_) return;
    auto reset = reinterpret_cast<void (*)()>(dlsym(h_, "FakeArcReset"));
    log_ = reinterpret_cast<const char* (*)()>(dlsym(h_, "FakeArcLog"));
    set_ = reinterpret_cast<void (*)(const char*, const char*)>(dlsym(h_, "FakeArcSet"));
    add_ = reinterpret_cast<void (*)(const TEntryInfo*)>(dlsym(h_, "FakeArcAddEntry"));
    size64_ = reinterpret_cast<void (*)(std::uint64_t, std::uint64_t)>(dlsym(h_, "FakeArcSetSize64"));
    if (!reset || !log_ || !set_ || !add_) {  // a real library under the fake's name
        dlclose(h_);
        h_ = nullptr;
        return;
    }
    reset();
}

FakeArchiver::~FakeArchiver() {
    if (h_) dlclose(h_);
}

std::string FakeArchiver::Log() const { return log_(); }

void FakeArchiver::Set(const char* key, const std::string& value) { set_(key, value.c_str()); }

void FakeArchiver::Add(const TEntryInfo& info) { add_(&info); }

void FakeArchiver::SetSize64(std::uint64_t original, std::uint64_t compressed) { size64_(original, compressed); }

int FakeArchiver::Count(const std::string& call) const {
    std::istringstream in(Log());
    int n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, call.size(), call) == 0) ++n;
    return n;
}

std::vector<std::string> FakeArchiver::Commands(const std::string& entry) const {
    std::vector<std::string> out;
    std::istringstream in(Log());
    const std::string head = entry + "|";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, head.size(), head) != 0) continue;
        // entry|command|size|wnd: the command may hold "|" itself, the last two fields never do.
        std::string cmd = line.substr(head.size());
        for (int i = 0; i < 2; ++i) cmd.erase(std::min(cmd.size(), cmd.rfind('|')));
        out.push_back(cmd);
    }
    return out;
}

TEntryInfo EntryRecord(const std::string& name, const std::string& attr, std::uint32_t size) {
    TEntryInfo i;
    std::memset(&i, 0, sizeof i);
    std::strncpy(i.FileName, name.c_str(), sizeof i.FileName - 1);
    std::strncpy(i.Attribute, attr.c_str(), sizeof i.Attribute - 1);
    i.OriginalSize = size;
    return i;
}

}  // namespace testsupport
