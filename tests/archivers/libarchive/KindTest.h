#pragma once
// What the tests of the kinds read by libarchive (7z, RAR, tar) share: one kind's built library
// driven with the program's command lines, and trees compared with what 7zz and bsdtar write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Names.h"
#include "archive/CommandLine.h"
#include "archiver.h"
#include "support/ArchiverLib.h"
#include "support/Files.h"

namespace kindtest {

namespace fs = std::filesystem;

struct Ran {
    int rc;
    std::string text;
};

inline Ran Command(testsupport::Kind k, const std::string& line, std::uint32_t size = 2000) {
    std::string text;
    const int rc = testsupport::Library(k).Command(line, &text, size);
    return Ran{rc, text};
}

inline Ran Extract(testsupport::Kind k, const std::string& archive, const std::string& dest,
                   const std::vector<std::string>& members = {}) {
    return Command(k, ExtractCommand(static_cast<std::int32_t>(k), archive, dest + "/") + MemberList(members));
}

inline Ran TestCmd(testsupport::Kind k, const std::string& archive) {
    return Command(k, TestCommand(static_cast<std::int32_t>(k), archive));
}

inline Ran Print(testsupport::Kind k, const std::string& archive, const std::string& member,
                 std::uint32_t size = 1u << 20) {
    std::string text;
    const int rc =
        testsupport::Library(k).Command(PrintCommand(static_cast<std::int32_t>(k), archive, member), &text, size);
    return Ran{rc, text};
}

// A tree as path -> content: "<dir>" for folders, "-> target" for links, the bytes for files.
// Names go through the shared name rules, the code page chosen from all of them as a reader
// chooses it, so that a tool that writes stored bytes as names compares with the library's
// decoded ones. `links` false leaves the links out.
inline std::map<std::string, std::string> Snapshot(const std::string& root, bool links = true) {
    std::vector<std::pair<std::string, std::string>> raw;
    arc::NameSurvey survey;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(root).string();
        for (std::size_t from = 0, slash;; from = slash + 1) {
            slash = rel.find('/', from);
            survey.Add(rel.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
            if (slash == std::string::npos) break;
        }
        if (it->is_symlink()) {
            if (links) raw.emplace_back(rel, "-> " + fs::read_symlink(it->path()).string());
        } else if (it->is_directory())
            raw.emplace_back(rel, "<dir>");
        else
            raw.emplace_back(rel, testsupport::ReadFile(it->path().string()));
    }
    const arc::CodePage page = survey.Choose();
    std::map<std::string, std::string> out;
    for (auto& [rel, what] : raw) out[arc::DecodeName(rel, arc::NameEncoding::Auto, page)] = std::move(what);
    return out;
}

inline std::string Differences(const std::map<std::string, std::string>& ours,
                               const std::map<std::string, std::string>& theirs) {
    std::string out;
    for (const auto& [k, v] : ours)
        if (!theirs.count(k))
            out += " +" + k;
        else if (theirs.at(k) != v)
            out += " " + k + "(" + std::to_string(v.size()) + " against " + std::to_string(theirs.at(k).size()) + ")";
    for (const auto& [k, v] : theirs)
        if (!ours.count(k)) out += " -" + k;
    return out;
}

inline int Shell(const std::string& cmd) { return std::system((cmd + " </dev/null >/dev/null 2>&1").c_str()); }
inline bool HaveTool(const char* name) { return Shell(std::string("command -v ") + name) == 0; }

// Every name the library lists for `archive`.
inline std::vector<std::string> Names(testsupport::Kind k, const std::string& archive) {
    return testsupport::Library(k).Names(archive);
}

inline bool Listed(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

// Where a reference tool's extraction and ours are compared: both into fresh folders.
struct CrossCheck {
    testsupport::TempDir dir{"tovra-crosscheck"};
    std::string Ours() const { return dir / "ours"; }
    std::string Theirs() const { return dir / "theirs"; }
};

// Extracts `archive` with the library and with `tool` ("7zz x -o%d" or "bsdtar -xf %a -C %d";
// %a the archive, %d the folder) and gives the differences, empty when the trees are the same.
// `rc` gets the library's result. With `links` false symbolic links are left out of both trees
// and the tool's exit code is not judged (7zz refuses every link with ".." in its target, which
// the shared writer makes when it stays inside).
inline std::string CompareWith(testsupport::Kind k, const std::string& archive, const std::string& tool, int& rc,
                               bool links = true) {
    CrossCheck c;
    fs::create_directories(c.Theirs());
    std::string cmd = tool;
    auto put = [&](const std::string& word, const std::string& value) {
        for (std::size_t at; (at = cmd.find(word)) != std::string::npos;)
            cmd.replace(at, word.size(), "'" + value + "'");
    };
    put("%a", archive);
    put("%d", c.Theirs());
    if (Shell(cmd) != 0 && links) return "the tool failed: " + cmd;
    rc = Extract(k, archive, c.Ours()).rc;
    if (!fs::exists(c.Ours())) fs::create_directories(c.Ours());
    auto ours = Snapshot(c.Ours()), theirs = Snapshot(c.Theirs());
    if (!links) {
        // What the tool made in a link's place (a plain file, or nothing) is not compared.
        for (auto it = ours.begin(); it != ours.end();) {
            if (it->second.rfind("-> ", 0) == 0) {
                theirs.erase(it->first);
                it = ours.erase(it);
            } else
                ++it;
        }
        for (auto it = theirs.begin(); it != theirs.end();)
            it = it->second.rfind("-> ", 0) == 0 ? theirs.erase(it) : ++it;
    }
    return Differences(ours, theirs);
}

}  // namespace kindtest
