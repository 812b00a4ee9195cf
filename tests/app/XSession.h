#pragma once
// What the tests under a real X server share: an Xvfb of their own on a free display, children
// started with the test's environment (quiet unless asked), waiting for and stopping them, and
// X tools run under `timeout` so none of them hangs a test.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace xsession {
using namespace std::chrono_literals;

inline bool OnPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = rest.find(':', start);
        const std::string dir = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// The environment every child gets: this process's, with the display and a home of the test's own.
inline std::vector<std::string> g_env;

inline pid_t Spawn(const std::vector<std::string>& args, int keepFd = -1) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : g_env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Quiet children: Qt's and openbox's chatter is not the test's output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (keepFd < 0) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for `pid` at most `limit`; true when it ended (its status in `status`).
inline bool WaitFor(pid_t pid, std::chrono::milliseconds limit, int* status = nullptr) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int st = 0;
    while (std::chrono::steady_clock::now() < end) {
        const pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            if (status) *status = st;
            return true;
        }
        if (r < 0) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

inline void Stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (!WaitFor(pid, 3s)) {
        ::kill(pid, SIGKILL);
        WaitFor(pid, 3s);
    }
}

// Runs a command (under `timeout`, so it never hangs) and returns its standard output.
inline std::string Output(const std::string& command) {
    std::string env;
    for (const std::string& e : g_env)
        if (e.rfind("DISPLAY=", 0) == 0) env = e;
    FILE* p = ::popen(("env " + env + " timeout 10 " + command + " 2>/dev/null").c_str(), "r");
    if (!p) return "";
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    return out;
}

// Exit status of a test that could not run here.
constexpr int kSkip = 77;

// Says which of the tools is not installed; true when all are.
inline bool ToolsInstalled(std::initializer_list<const char*> tools) {
    for (const char* tool : tools) {
        if (!OnPath(tool)) {
            std::printf("SKIP: %s is not installed (scripts/setup.sh installs it)\n", tool);
            return false;
        }
    }
    return true;
}

// Waits until `done` holds, at most `limit`.
template <typename F>
bool Eventually(F done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The failures a window test has counted; each is printed as it is found, and the test's exit
// status says whether there were any.
inline int g_failures = 0;
inline void Fail(const std::string& what) {
    std::printf("FAIL: %s\n", what.c_str());
    ++g_failures;
}

// The non-empty lines of a tool's output.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        if (nl > at) out.push_back(text.substr(at, nl - at));
    return out;
}

// The test's folders below `root`: the program's own (its settings live beside it), a home, and a
// runtime folder only its owner may enter.
struct Folders {
    std::filesystem::path program, home, runtime;
};

inline Folders MakeFolders(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    const Folders f{root / "program", root / "home", root / "runtime"};
    fs::create_directories(f.program);
    fs::create_directories(f.home);
    fs::create_directories(f.runtime);
    fs::permissions(f.runtime, fs::perms::owner_all, fs::perm_options::replace);
    return f;
}

// Copies the built program `built` (the windowless entry), the window program beside it and every
// library in its folder into `program`, the way an installed copy sits together.
inline void InstallProgram(const std::filesystem::path& built, const std::filesystem::path& program,
                           const char* windowProgramName) {
    namespace fs = std::filesystem;
    const fs::path dir = built.parent_path();
    std::error_code ec;
    fs::copy_file(built, program / "Tovra2", ec);
    fs::copy_file(dir / windowProgramName, program / windowProgramName, ec);
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".so") fs::copy_file(e.path(), program / e.path().filename(), ec);
}

// Fills g_env: this process's environment without what names another display, home or scale
// (nor what starts with one of `alsoDrop`), with the test's home and runtime folder, on xcb.
inline void UseFolders(const Folders& f, std::initializer_list<const char*> alsoDrop = {}) {
    auto replaced = [&](const std::string& v) {
        for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "HOME=", "XDG_CONFIG_HOME=",
                                 "XDG_RUNTIME_DIR=", "QT_SCALE_FACTOR=", "XAUTHORITY="})
            if (v.rfind(drop, 0) == 0) return true;
        for (const char* drop : alsoDrop)
            if (v.rfind(drop, 0) == 0) return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!replaced(*e)) g_env.push_back(*e);
    g_env.push_back("HOME=" + f.home.string());
    g_env.push_back("XDG_CONFIG_HOME=" + (f.home / ".config").string());
    g_env.push_back("XDG_RUNTIME_DIR=" + f.runtime.string());
    g_env.push_back("QT_QPA_PLATFORM=xcb");
}

// Starts Xvfb on a free display number it picks itself; the number, or -1.
inline int StartXvfb(pid_t& pid) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    std::vector<std::string> args = {
        "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"};
    pid = Spawn(args);
    ::close(fds[1]);
    if (pid <= 0) {
        ::close(fds[0]);
        return -1;
    }
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end && number.find('\n') == std::string::npos) {
        if (::poll(&pfd, 1, 100) <= 0) continue;
        char c[16];
        const ssize_t n = ::read(fds[0], c, sizeof c);
        if (n <= 0) break;
        number.append(c, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) return -1;
    return std::atoi(number.c_str());
}

// An X server of the test's own with openbox managing it.
struct Desktop {
    pid_t xvfb = -1, wm = -1;
    int display = -1;
    void Stop() const {
        xsession::Stop(wm);
        xsession::Stop(xvfb);
    }
};

// Starts the X server, puts its display into g_env and starts openbox on it (openbox runs its
// start-up command once it manages the screen; `ready` is the file that command makes). False,
// with the reason printed as a skip and nothing left running, when either would not start.
inline bool StartDesktop(const std::filesystem::path& ready, Desktop& d) {
    d.display = StartXvfb(d.xvfb);
    if (d.display < 0) {
        std::printf("SKIP: no X server could be started (Xvfb failed)\n");
        d.Stop();
        return false;
    }
    g_env.push_back("DISPLAY=:" + std::to_string(d.display));
    d.wm = Spawn({"openbox", "--startup", "touch " + ready.string()});
    if (!Eventually([&] { return std::filesystem::exists(ready); })) {
        std::printf("SKIP: openbox did not start on display :%d\n", d.display);
        d.Stop();
        return false;
    }
    return true;
}

}  // namespace xsession
