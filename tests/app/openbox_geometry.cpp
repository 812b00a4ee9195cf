// Under a real window manager the window's frame (title bar, borders) sits around the client area,
// and a position stored from one and restored to the other moves the window a little at every run.
// This starts an X server of its own with openbox, then starts the program and closes it through
// the window manager ten times with "remember position" and "remember size" on, and checks that
// the stored geometry stays where it was and that the frame is where the settings say.
//
// Then, with TRAY-RUN (openbox_tray_run), the same in tray mode, where the window is hidden
// (unmapped, so openbox takes its frame away) before it ends: three runs, the stored geometry
// staying put; and a hidden start ended from the tray menu, which leaves the stored geometry and
// column widths as they were.
//
//   openbox_geometry PROGRAM [TRAY-RUN]
//
// Exit 0: passed; 1: failed; 77: skipped (no Xvfb, openbox or xdotool, or no X server would start).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "XSession.h"
#include "app/ProgramFiles.h"
#include "settings/OptData.h"
#include "support/Files.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
using namespace xsession;
constexpr int kRuns = 10;

struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
};

// The outer frame of window `id` as the X server sees it: the client area's place and size, and
// the frame's extents the window manager announces around it.
bool FrameOf(const std::string& id, Frame& f) {
    const std::string info = Output("xwininfo -id " + id);
    auto field = [&](const char* name, int& value) {
        const std::size_t at = info.find(name);
        if (at == std::string::npos) return false;
        value = std::atoi(info.c_str() + at + std::string(name).size());
        return true;
    };
    int x = 0, y = 0, w = 0, h = 0;
    if (!field("Absolute upper-left X:", x) || !field("Absolute upper-left Y:", y) || !field("Width:", w) ||
        !field("Height:", h))
        return false;
    const std::string extents = Output("xprop -id " + id + " _NET_FRAME_EXTENTS");
    const std::size_t eq = extents.find('=');
    int left = 0, right = 0, top = 0, bottom = 0;
    if (eq == std::string::npos ||
        std::sscanf(extents.c_str() + eq + 1, " %d , %d , %d , %d", &left, &right, &top, &bottom) != 4)
        return false;
    f = Frame{x - left, y - top, w + left + right, h + top + bottom};
    return true;
}
std::string Bytes(const fs::path& p) {
    std::string out;
    if (FILE* f = std::fopen(p.c_str(), "rb")) {
        char buf[1024];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// Runs TRAY-RUN on the settings in `folder` and waits for it; false when it failed or hung.
bool TrayRun(const std::string& trayRun, const fs::path& folder, int run) {
    const pid_t app = Spawn({trayRun, folder.string()}, 2);
    int status = 0;
    if (app <= 0 || !WaitFor(app, 30s, &status)) {
        std::printf("FAIL: tray run %d did not end\n", run);
        Stop(app);
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("FAIL: tray run %d ended with status %d\n", run, status);
        return false;
    }
    return true;
}

int TrayRuns(const std::string& trayRun, const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string exeDir = folder.string() + "/";
    TOptData start = DefaultOptions();
    start.Resident = 1;
    start.KeepPos = 1;
    start.KeepSize = 1;
    start.KeepCols = 1;
    start.Top = 200;
    start.Left = 150;
    start.Width = 700;
    start.Height = 360;
    for (int i = 0; i < 8; ++i) start.LVFCols[i] = start.LVLCols[i] = 60 + i;
    SaveOptions(start, exeDir);
    for (int run = 1; run <= 3; ++run) {
        if (!TrayRun(trayRun, folder, run)) return 1;
        TOptData now{};
        if (!LoadOptions(now, exeDir)) {
            std::printf("FAIL: tray run %d: no settings file after closing\n", run);
            return 1;
        }
        std::printf("tray run %d: Top %d Left %d Width %d Height %d\n", run, now.Top, now.Left, now.Width, now.Height);
        if (now.Top != start.Top || now.Left != start.Left || now.Width != start.Width || now.Height != start.Height) {
            std::printf("FAIL: tray run %d: the stored geometry moved after hiding to the tray\n", run);
            return 1;
        }
    }
    // A hidden start, ended from the tray menu without ever showing: nothing of the window to store.
    start.HideAtStart = 1;
    start.LVFCols[0] = 123;
    SaveOptions(start, exeDir);
    const std::string before = Bytes(folder / "Tovra2.Dat");
    if (!TrayRun(trayRun, folder, 6)) return 1;
    if (Bytes(folder / "Tovra2.Dat") != before) {
        TOptData now{};
        LoadOptions(now, exeDir);
        std::printf(
            "FAIL: a hidden start ended from the tray menu rewrote the settings: Top %d Left %d Width %d "
            "Height %d, column 0 %d\n",
            now.Top, now.Left, now.Width, now.Height, now.LVFCols[0]);
        return 1;
    }
    std::printf("tray: 3 runs hidden before the end and a hidden start, the settings stayed put\n");
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: openbox_geometry PROGRAM\n");
        return 2;
    }
    if (!ToolsInstalled({"Xvfb", "openbox", "xdotool", "timeout"})) return kSkip;
    const testsupport::TempDir folder("tovra2-openbox");
    if (folder.Path().empty()) return 1;
    const fs::path root = folder.Path();
    const Folders folders = MakeFolders(root);
    const fs::path& program = folders.program;
    std::error_code ec;
    // With the window program that it starts, which sits beside it.
    const fs::path window = fs::path(argv[1]).parent_path() / kWindowProgramName;
    for (const auto& [from, to] :
         {std::pair{fs::path(argv[1]), program / "Tovra2"}, std::pair{window, program / kWindowProgramName}}) {
        fs::copy_file(from, to, ec);
        if (ec) {
            std::printf("FAIL: cannot copy %s: %s\n", from.c_str(), ec.message().c_str());
            return 1;
        }
    }

    UseFolders(folders);

    int result = 0;
    Desktop desktop;
    if (!StartDesktop(root / "wm-ready", desktop)) return kSkip;

    TOptData start = DefaultOptions();
    start.KeepPos = 1;
    start.KeepSize = 1;
    start.Top = 250;
    start.Left = 100;
    start.Width = 720;  // wider than the status bar's least width
    start.Height = 320;
    SaveOptions(start, program.string() + "/");
    const bool canSeeFrames = OnPath("xwininfo") && OnPath("xprop");

    std::printf("start: Top %d Left %d Width %d Height %d\n", start.Top, start.Left, start.Width, start.Height);
    // Well inside CTest's limit, so the X server and openbox are always stopped by this program.
    const auto deadline = std::chrono::steady_clock::now() + 150s;
    for (int run = 1; run <= kRuns && result == 0; ++run) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::printf("FAIL: run %d: out of time\n", run);
            result = 1;
            break;
        }
        const pid_t app = Spawn({(program / "Tovra2").string()}, 2);
        if (app <= 0) {
            std::printf("FAIL: cannot start the program\n");
            result = 1;
            break;
        }
        std::string id = Output("xdotool search --sync --onlyvisible --pid " + std::to_string(app));
        if (const std::size_t nl = id.find('\n'); nl != std::string::npos) id.resize(nl);
        if (id.empty()) {
            std::printf("FAIL: run %d: no window appeared\n", run);
            Stop(app);
            result = 1;
            break;
        }
        // Let the window manager frame it and the program settle on its geometry. On a loaded
        // machine that takes a while: wait for the frame to arrive where the settings say, and
        // fail only when it never does.
        if (canSeeFrames) {
            Frame f{};
            bool there = false, seen = false;
            const auto settle = std::chrono::steady_clock::now() + 8s;
            while (!there && std::chrono::steady_clock::now() < settle) {
                std::this_thread::sleep_for(100ms);
                seen = FrameOf(id, f) || seen;
                there = seen && f.left == start.Left && f.top == start.Top && f.width == start.Width &&
                        f.height == start.Height;
            }
            if (seen && !there) {
                std::printf("FAIL: run %d: the frame lies at %d,%d size %dx%d, not where the settings say\n", run,
                            f.left, f.top, f.width, f.height);
                result = 1;
            }
        } else {
            std::this_thread::sleep_for(1s);
        }
        // Closed as the user closes it: through the window manager (Alt+F4 sends WM_DELETE_WINDOW).
        Output("xdotool windowactivate --sync " + id);
        Output("xdotool key --clearmodifiers alt+F4");
        int status = 0;
        if (!WaitFor(app, 10s, &status)) {
            std::printf("FAIL: run %d: the program did not end after Alt+F4\n", run);
            Stop(app);
            result = 1;
            break;
        }
        TOptData now{};
        if (!LoadOptions(now, program.string() + "/")) {
            std::printf("FAIL: run %d: no settings file after closing\n", run);
            result = 1;
            break;
        }
        std::printf("run %d: Top %d Left %d Width %d Height %d\n", run, now.Top, now.Left, now.Width, now.Height);
        if (now.Top != start.Top || now.Left != start.Left || now.Width != start.Width || now.Height != start.Height) {
            std::printf("FAIL: run %d: the stored geometry moved\n", run);
            result = 1;
        }
    }
    if (result == 0 && argc > 2) result = TrayRuns(argv[2], root / "tray");
    desktop.Stop();
    if (result == 0) std::printf("PASS: %d runs, the geometry stayed put\n", kRuns);
    return result;
}
