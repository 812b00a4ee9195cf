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
#include <cstdlib>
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

}  // namespace xsession
