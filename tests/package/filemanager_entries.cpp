// The file managers' 「ここに解凍」 entries of an unpacked package, run as each file manager runs them:
// every entry's Exec line is read from its file, the archives' paths put in for its field code as
// that file manager does (Dolphin: one argument each; Caja, PCManFM-Qt and Nemo: quoted into the
// command line, which is then split like a shell's), and the command run on real archives. Thunar's
// archive plugin calls its .tap script with the action, the folder and the archives. Then the files
// written are compared with the archives' members, and nothing else may have appeared.
//
//   filemanager_entries ROOT DATA_DIR
//
// ROOT is the unpacked package (usr/bin/tovra2 is the program the entries name as "tovra2");
// DATA_DIR holds three.zip and onefolder.zip. The display is whatever QT_QPA_PLATFORM says.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/ArcKinds.h"
#include "settings/OptData.h"
#include "support/Files.h"

namespace fs = std::filesystem;

namespace {

int g_failures = 0;
void Fail(const std::string& what) {
    std::printf("FAIL: %s\n", what.c_str());
    ++g_failures;
}

using Group = std::map<std::string, std::string>;
// The groups of a key file, by name, each with its keys.
std::map<std::string, Group> ReadKeyFile(const fs::path& file) {
    std::map<std::string, Group> groups;
    const std::string text = testsupport::ReadFile(file, "");
    std::string current;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
            groups[current];
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) groups[current][line.substr(0, eq)] = line.substr(eq + 1);
    }
    return groups;
}

// Every MIME type of the kind table, each ended by ";", in table order.
std::string TableMimeTypes() {
    std::string out;
    for (const ArcKindRow& row : kArcKinds)
        for (std::string_view type : row.MimeTypes) (out += type) += ';';
    return out;
}

// The words of an Exec value as the desktop entry rules split it: blanks separate, double quotes
// group (with \" \` \$ \\ inside), no shell.
std::vector<std::string> SplitExec(const std::string& exec) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) {
                word += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == '"') {
            quoted = any = true;
        } else if (c == ' ') {
            if (any || !word.empty()) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
        }
    }
    if (any || !word.empty()) words.push_back(word);
    return words;
}

std::string ShellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs `argv` with `path` first on PATH; its exit status, or -1 when it did not end in time.
int Run(const std::vector<std::string>& argv, const std::string& path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("PATH", path.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

// Every file below `folder` with its content, by relative path; folders as "name/".
std::map<std::string, std::string> Tree(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string rel = fs::relative(e.path(), folder).string();
        if (e.is_directory())
            out[rel + "/"] = "";
        else
            out[rel] = testsupport::ReadFile(e.path(), "<unreadable>");
    }
    return out;
}

const std::map<std::string, std::string> kThree = {{"hello.txt", "hello\n"},
                                                   {"docs/", ""},
                                                   {"docs/long.txt",
                                                    [] {
                                                        std::string s;
                                                        for (int i = 0; i < 300; ++i) s += "abc";
                                                        return s + "\n";
                                                    }()},
                                                   {"empty.dat", ""}};
const std::map<std::string, std::string> kOneFolder = {
    {"top/", ""}, {"top/a.txt", "alpha\n"}, {"top/sub/", ""}, {"top/sub/b.txt", [] {
                                                                   std::string s;
                                                                   for (int i = 0; i < 50; ++i) s += "beta ";
                                                                   return s + "\n";
                                                               }()}};

// What a folder holds after `mode` ran on "my three.zip" and "一つ.zip" in it (one top-level
// folder: no folder of the archive's name around it); `kept` tells whether the archives stay.
std::map<std::string, std::string> Expected(bool toFolder, bool kept, const std::string& data) {
    std::map<std::string, std::string> out;
    auto add = [&](const std::string& prefix, const std::map<std::string, std::string>& files) {
        if (!prefix.empty()) out[prefix] = "";
        for (const auto& [name, content] : files) out[prefix + name] = content;
    };
    add(toFolder ? "my three/" : "", kThree);
    add("", kOneFolder);
    if (kept) {
        out["my three.zip"] = testsupport::ReadFile(fs::path(data) / "three.zip", "");
        out["一つ.zip"] = testsupport::ReadFile(fs::path(data) / "onefolder.zip", "");
    }
    return out;
}

struct Entry {
    std::string file;   // below the root
    std::string group;  // holding the Exec line
    std::string style;  // "argv": one argument a path; "shell": quoted into the line
    bool toFolder;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: filemanager_entries ROOT DATA_DIR\n");
        return 2;
    }
    const fs::path root = argv[1];
    const std::string data = argv[2];
    const std::string path = (root / "usr/bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    const std::string mime = TableMimeTypes();

    // The desktop entry announces exactly the table's kinds and takes several files.
    const auto app = ReadKeyFile(root / "usr/share/applications/tovra2.desktop");
    if (app.count("Desktop Entry") == 0 || app.at("Desktop Entry").count("MimeType") == 0 ||
        app.at("Desktop Entry").at("MimeType") != mime)
        Fail("the desktop entry's MimeType is not the kind table's " + mime);
    if (app.count("Desktop Entry") && app.at("Desktop Entry").count("Exec") &&
        app.at("Desktop Entry").at("Exec") != "tovra2 %F")
        Fail("the desktop entry's Exec is " + app.at("Desktop Entry").at("Exec"));

    const std::vector<Entry> entries = {
        {"usr/share/kio/servicemenus/tovra2-extract.desktop", "Desktop Action tovra2ExtractHere", "argv", false},
        {"usr/share/kio/servicemenus/tovra2-extract.desktop", "Desktop Action tovra2ExtractToFolder", "argv", true},
        {"usr/share/file-manager/actions/tovra2-extract-here.desktop", "X-Action-Profile archives", "shell", false},
        {"usr/share/file-manager/actions/tovra2-extract-to-folder.desktop", "X-Action-Profile archives", "shell", true},
        {"usr/share/nemo/actions/tovra2-extract-here.nemo_action", "Nemo Action", "shell", false},
        {"usr/share/nemo/actions/tovra2-extract-to-folder.nemo_action", "Nemo Action", "shell", true},
    };
    const std::map<std::string, std::string> mimeKey = {
        {"usr/share/kio/servicemenus/tovra2-extract.desktop", "Desktop Entry|MimeType"},
        {"usr/share/file-manager/actions/tovra2-extract-here.desktop", "X-Action-Profile archives|MimeTypes"},
        {"usr/share/file-manager/actions/"
         "tovra2-extract-to-folder.desktop",
         "X-Action-Profile archives|MimeTypes"},
        {"usr/share/nemo/actions/tovra2-extract-here.nemo_action", "Nemo Action|Mimetypes"},
        {"usr/share/nemo/actions/tovra2-extract-to-folder.nemo_action", "Nemo Action|Mimetypes"}};

    const testsupport::TempDir work("tovra2-filemanager");
    int run = 0;
    auto prepare = [&](const std::string& name) {
        const fs::path folder = fs::path(work.Path()) / (std::to_string(++run) + " " + name);
        fs::create_directories(folder);
        fs::copy_file(fs::path(data) / "three.zip", folder / "my three.zip");
        fs::copy_file(fs::path(data) / "onefolder.zip", folder / "一つ.zip");
        return folder;
    };
    auto check = [&](const std::string& what, const fs::path& folder, int status, bool toFolder, bool kept) {
        if (status != 0) Fail(what + ": exit status " + std::to_string(status));
        if (Tree(folder) != Expected(toFolder, kept, data)) {
            std::string got;
            for (const auto& [name, content] : Tree(folder)) got += " [" + name + "]";
            Fail(what + ": the folder holds" + got);
        } else {
            std::printf("ok: %s\n", what.c_str());
        }
    };

    for (const auto& [file, key] : mimeKey) {
        const auto groups = ReadKeyFile(root / file);
        const std::size_t bar = key.find('|');
        const std::string group = key.substr(0, bar), name = key.substr(bar + 1);
        if (groups.count(group) == 0 || groups.at(group).count(name) == 0 || groups.at(group).at(name) != mime)
            Fail(file + ": its " + name + " is not the kind table's");
    }

    for (const Entry& e : entries) {
        const auto groups = ReadKeyFile(root / e.file);
        const std::string labels = e.group.rfind("X-Action-Profile", 0) == 0 ? "Desktop Entry" : e.group;
        if (groups.count(labels) == 0 || groups.at(labels).count("Name") == 0 ||
            groups.at(labels).count("Name[ja]") == 0) {
            Fail(e.file + " [" + labels + "]: no English and Japanese label");
            continue;
        }
        if (groups.count(e.group) == 0 || groups.at(e.group).count("Exec") == 0) {
            Fail(e.file + " [" + e.group + "]: no Exec");
            continue;
        }
        const std::string exec = groups.at(e.group).at("Exec");
        const fs::path folder = prepare(fs::path(e.file).filename().string());
        const std::vector<std::string> archives = {(folder / "my three.zip").string(), (folder / "一つ.zip").string()};
        std::vector<std::string> command;
        if (e.style == "argv") {
            for (const std::string& w : SplitExec(exec)) {
                if (w == "%F")
                    command.insert(command.end(), archives.begin(), archives.end());
                else
                    command.push_back(w);
            }
        } else {
            std::string line = exec;
            std::string list;
            for (const std::string& a : archives) list += (list.empty() ? "" : " ") + ShellQuoted(a);
            const std::size_t at = line.find("%F");
            if (at == std::string::npos) {
                Fail(e.file + ": its Exec has no %F");
                continue;
            }
            line.replace(at, 2, list);
            command = {"/bin/sh", "-c", line};
        }
        check(e.file + " [" + e.group + "] " + exec, folder, Run(command, path), e.toFolder, true);
    }

    // Thunar's plugin: ACTION FOLDER FILE..., the script named after the desktop entry.
    const fs::path tap = root / "usr/libexec/thunar-archive-plugin/tovra2.tap";
    for (const auto& [action, toFolder] : {std::pair<std::string, bool>{"extract-here", false}, {"extract-to", true}}) {
        const fs::path folder = prepare("tap " + action);
        check("tovra2.tap " + action, folder,
              Run({tap.string(), action, folder.string(), (folder / "my three.zip").string(),
                   (folder / "一つ.zip").string()},
                  path),
              toFolder, true);
    }
    {
        const fs::path folder = prepare("tap create");
        if (Run({tap.string(), "create", folder.string(), (folder / "my three.zip").string()}, path) == 0)
            Fail("tovra2.tap create: succeeded, though the program makes no archives");
    }

    // With "delete the archive after extracting" on, the archives go once their members are out.
    TOptData settings = DefaultOptions();
    settings.DelAfter = 1;
    if (!SaveOptions(settings, (root / "usr/lib/tovra2").string() + "/")) {
        Fail("the settings could not be written for the installed program");
    } else {
        const fs::path folder = prepare("delete after");
        check("--extract-to-folder with DelAfter", folder,
              Run({"tovra2", "--extract-to-folder", (folder / "my three.zip").string(), (folder / "一つ.zip").string()},
                  path),
              true, false);
        std::error_code ec;
        fs::remove(SettingsFilePath((root / "usr/lib/tovra2").string() + "/"), ec);
    }

    if (g_failures == 0) std::printf("PASS: every file manager entry extracted as it should\n");
    return g_failures == 0 ? 0 : 1;
}
