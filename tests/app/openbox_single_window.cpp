// One window per user, under a real X server and window manager: a second start with a ZIP and an
// ARJ hands both to the running window and ends, and no second window appears; a start without
// archives brings the minimised window back to the front; a socket left by a killed window is
// taken over by the next start; --new-window opens a window of its own. The running window's
// archive list is read over the socket (the program answers that query only with
// TOVRA2_HANDOVER_QUERY set).
//
//   openbox_single_window PROGRAM ZIP ARJ LZH
//
// Exit 0: passed; 1: failed; 77: skipped (no Xvfb, openbox or xdotool, or no X server would start).
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "XSession.h"
#include "app/Handover.h"
#include "app/ProgramFiles.h"
#include "support/Files.h"

namespace fs = std::filesystem;
using namespace xsession;

namespace {
// The visible windows of the program (its class, whichever process made them).
std::vector<std::string> ProgramWindows() { return Lines(Output("xdotool search --onlyvisible --class Tovra2")); }

// The first visible window of `pid`, waiting for it at most ten seconds.
std::string WindowOf(pid_t pid) {
    const std::vector<std::string> ids =
        Lines(Output("xdotool search --sync --onlyvisible --pid " + std::to_string(pid)));
    return ids.empty() ? std::string() : ids.front();
}

std::vector<std::string> ListOf(const std::string& socket) {
    const auto list = handover::QueryList(socket, 3000);
    return list ? *list : std::vector<std::string>{"<no answer>"};
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: openbox_single_window PROGRAM ZIP ARJ LZH\n");
        return 2;
    }
    if (!ToolsInstalled({"Xvfb", "openbox", "xdotool", "timeout"})) return kSkip;
    const testsupport::TempDir folder("tovra2-single");
    const fs::path root = folder.Path();
    const Folders folders = MakeFolders(root);
    const fs::path& program = folders.program;
    // The libraries and the window program it starts go beside the program.
    InstallProgram(argv[1], program, kWindowProgramName);
    const fs::path in = root / "in";
    fs::create_directories(in);
    const std::string zip = (in / "three.zip").string(), arj = (in / "m1.arj").string(),
                      lzh = (in / "three.lzh").string();
    fs::copy_file(argv[2], zip);
    fs::copy_file(argv[3], arj);
    fs::copy_file(argv[4], lzh);

    UseFolders(folders, {"TOVRA2_"});
    g_env.push_back("TOVRA2_HANDOVER_QUERY=1");
    const std::string socket = handover::SocketPath(folders.runtime.string());

    Desktop desktop;
    if (!StartDesktop(root / "wm-ready", desktop)) return kSkip;
    const std::string exe = (program / "Tovra2").string();
    std::vector<pid_t> started;
    auto start = [&](std::vector<std::string> args) {
        args.insert(args.begin(), exe);
        const pid_t pid = Spawn(args, 2);
        started.push_back(pid);
        return pid;
    };

    // The first start is the window.
    const pid_t first = start({});
    const std::string id = WindowOf(first);
    if (id.empty()) Fail("the first start showed no window");
    if (!Eventually([&] { return handover::Listening(socket); })) Fail("the first start does not listen at " + socket);

    // The second hands its two archives over and ends.
    if (g_failures == 0) {
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t second = start({zip, arj});
        int status = -1;
        if (!WaitFor(second, 10s, &status)) {
            Fail("the second start did not end");
        } else {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
            std::printf("the second start ended after %lld ms\n", static_cast<long long>(ms));
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("the second start did not end with 0");
        }
        std::vector<std::string> list;
        if (!Eventually([&] { return (list = ListOf(socket)).size() >= 2; }, 5s) ||
            list != std::vector<std::string>{zip, arj}) {
            std::string got;
            for (const std::string& p : list) got += " " + p;
            Fail("the running window lists" + got + " instead of the ZIP and the ARJ");
        }
        const std::vector<std::string> windows = ProgramWindows();
        if (windows != std::vector<std::string>{id})
            Fail("there are " + std::to_string(windows.size()) + " windows of the program, not the first one alone");
    }

    // Minimised, the window comes back to the front for a start that names nothing.
    if (g_failures == 0) {
        Output("xdotool windowminimize --sync " + id);
        if (!Eventually([&] { return ProgramWindows().empty(); }, 5s)) Fail("the window would not minimise");
        const pid_t third = start({});
        if (!WaitFor(third, 10s)) Fail("a start without archives did not end");
        if (!Eventually([&] { return ProgramWindows() == std::vector<std::string>{id}; }))
            Fail("the minimised window did not come back");
        std::string active;
        if (!Eventually([&] {
                return (active = Lines(Output("xdotool getactivewindow")).empty()
                                     ? ""
                                     : Lines(Output("xdotool getactivewindow")).front()) == id;
            }))
            Fail("the window came back but is not the active one (" + active + ")");
        if (ListOf(socket).size() != 2) Fail("a start without archives changed the list");
    }

    // Killed, the window leaves its socket behind; the next start takes it over.
    ::kill(first, SIGKILL);
    WaitFor(first, 5s);
    struct stat st {};
    if (::lstat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) std::printf("note: no socket was left behind\n");
    const pid_t fourth = start({lzh});
    if (WindowOf(fourth).empty()) Fail("the start after a killed window showed no window of its own");
    if (!Eventually([&] { return ListOf(socket) == std::vector<std::string>{lzh}; }))
        Fail("the start after a killed window does not answer at the socket with its archive");

    // --new-window: a second window, and the first one's list stays as it was.
    const pid_t fifth = start({"--new-window", zip});
    if (WindowOf(fifth).empty()) Fail("--new-window showed no window");
    if (WaitFor(fifth, 500ms)) Fail("--new-window ended instead of staying");
    if (ListOf(socket) != std::vector<std::string>{lzh}) Fail("--new-window handed its archive over");

    for (pid_t pid : started) Stop(pid);
    desktop.Stop();
    if (g_failures == 0) std::printf("PASS: one window per user\n");
    return g_failures == 0 ? 0 : 1;
}
