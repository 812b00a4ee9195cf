// The program file that every start goes through (bin/tovra2, the desktop entry, the file
// managers' actions): --help, --version and the script commands are answered here, without Qt,
// and everything else is the window's, whose program sits beside this one. Loading Qt Widgets'
// fifty-odd libraries costs a script command more than its own work on a small archive, so this
// file links none of them (docs/DESIGN.md).
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/ProgramFiles.h"
#include "app/ScriptCommands.h"
#include "archive/ArcKinds.h"
#include "platform/Heap.h"
#include "platform/Library.h"
#include "platform/SystemError.h"

namespace {
// What "--help" prints about the window; the kinds it names are the table's.
std::string UsageText() {
    return "使い方: tovra2 [--new-window] [書庫...]\n"
           "       tovra2 --extract-here 書庫...\n"
           "       tovra2 --extract-to-folder 書庫...\n"
           "  " +
           KindNames("・") +
           " 書庫の一覧と解凍を行います。\n"
           "  指定した書庫を一覧に加えます。トヴラ２がすでに動いていれば、そのウィンドウに加えます。\n"
           "  書庫はウィンドウへのドロップや「開く」でも加えられます。\n"
           "\n"
           "  --new-window         動いているウィンドウがあっても、新しいウィンドウで起動します\n"
           "  --extract-here       ウィンドウを開かずに、各書庫をその書庫のあるフォルダに解凍します\n"
           "  --extract-to-folder  同じく、書庫のあるフォルダに書庫名のフォルダを作成して解凍します\n"
           "                       （書庫の中身がひとつのフォルダかファイルだけのときは作成しません）\n"
           "  -h, --help           この説明を表示して終了します\n"
           "  --version            バージョンを表示して終了します\n";
}

// "--help" (or "-h") and "--version" as the first argument are answered on standard output before
// any window or display is needed; anywhere else an argument keeps its meaning as an archive.
bool AnsweredOnTheTerminal(int argc, char** argv) {
    if (argc < 2) return false;
    const std::string_view first = argv[1];
    if (first == "--version") {
        // The version the title shows, and the package's, which is what apt and bug reports name.
        std::printf("%s\ntovra2 %s\n", kProgramCaption, TOVRA_PACKAGE_VERSION);
        return true;
    }
    if (first == "--help" || first == "-h") {
        std::fputs(UsageText().c_str(), stdout);
        std::fputs(script::HelpText().c_str(), stdout);
        return true;
    }
    return false;
}

std::string WhyNotStarted(int err) {
    if (err == EACCES || err == EPERM) return "実行が許可されていません";
    if (err == ENOENT) return "ファイルがありません";
    return SystemReason(err);
}

// The window program is the one beside this file, wherever it was started from: /proc/self/exe
// names this file with every link resolved, so neither PATH nor the current folder can put
// another program in its place. argv goes over as it came, argv[0] included, so the window's
// messages and its window class read as before.
int StartTheWindow(char** argv) {
    const std::string folder = Library::ProgramFolder();
    const std::string window = folder + kWindowProgramName;
    int err = ENOENT;
    if (!folder.empty()) {
        ::execv(window.c_str(), argv);
        err = errno;
    }
    std::fprintf(stderr, "tovra2: ウィンドウのプログラム %s を起動できません: %s\n",
                 folder.empty() ? kWindowProgramName : window.c_str(), WhyNotStarted(err).c_str());
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    if (AnsweredOnTheTerminal(argc, argv)) return 0;
    // --list, --extract and --test: their work is the libraries' alone, so the heap's large pages
    // start at once, as for the command-line tools.
    if (script::Named(argc, argv)) {
        Heap::UseLargePages();
        return script::Run(argc, argv).value_or(2);
    }
    return StartTheWindow(argv);
}
