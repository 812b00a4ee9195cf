#include "app/Launch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <thread>

LaunchRequest ParseLaunch(const std::vector<std::string>& args) {
    LaunchRequest r;
    bool options = true;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options && a == "--") {
            options = false;
        } else if (options && a == "--new-window") {
            r.NewWindow = true;
        } else if (options && a == "--extract-here") {
            r.What = LaunchRequest::Mode::ExtractHere;
        } else if (options && a == "--extract-to-folder") {
            r.What = LaunchRequest::Mode::ExtractToFolder;
        } else if (options && a.size() > 1 && a[0] == '-' && a[1] == '-') {
            if (r.Unknown.empty()) r.Unknown = a;
        } else {
            r.Archives.push_back(AbsoluteArgument(a));
        }
    }
    return r;
}

std::string AbsoluteArgument(const std::string& arg) {
    const std::size_t slash = arg.rfind('/');
    const std::string name = slash == std::string::npos ? arg : arg.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : arg.substr(0, slash);
    const bool named = !name.empty() && name != "." && name != "..";
    if (char* real = ::realpath(named ? folder.c_str() : arg.c_str(), nullptr)) {
        std::string path = real;
        std::free(real);
        if (!named) return path;
        if (path.back() != '/') path += '/';
        return path + name;
    }
    // A folder that does not resolve: the path as given, made absolute; the archive list then
    // says what is missing.
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(arg, ec);
    return ec ? arg : p.string();
}

namespace {
// The lock beside the socket, taken within `timeoutMs`; -1 when it cannot be had.
int TakeLock(const std::string& socket, int timeoutMs) {
    const int fd = ::open((socket + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > end) {
            ::close(fd);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fd;
}
}  // namespace

std::unique_ptr<SingleWindow> SingleWindow::Claim(const std::string& folder, const std::vector<std::string>& archives,
                                                  bool newWindow, int timeoutMs) {
    std::unique_ptr<SingleWindow> gate(new SingleWindow);
    gate->socket_ = handover::SocketPath(folder);
    if (gate->socket_.empty()) return gate;
    // A start that waited long for its turn is no start a user is watching end within a second,
    // but one more window is better than none.
    gate->lock_ = TakeLock(gate->socket_, 2000);
    if (gate->lock_ < 0) return gate;
    if (newWindow) {
        gate->listen_ = !handover::Listening(gate->socket_);
        if (!gate->listen_) gate->Unlock();
        return gate;
    }
    switch (handover::HandOver(gate->socket_, archives, timeoutMs)) {
        case handover::Outcome::Delivered:
        case handover::Outcome::Sent:
            gate->handedOver_ = true;
            gate->Unlock();
            break;
        case handover::Outcome::NoWindow:
            gate->listen_ = true;
            break;
        case handover::Outcome::Refused:
            // Something is there that is not a window of ours to talk to: a window of its own,
            // and the socket left alone.
            gate->Unlock();
            break;
    }
    return gate;
}

SingleWindow::~SingleWindow() { Unlock(); }

void SingleWindow::Unlock() {
    if (lock_ < 0) return;
    ::flock(lock_, LOCK_UN);
    ::close(lock_);
    lock_ = -1;
}

std::unique_ptr<HandoverServer> SingleWindow::Listen() {
    std::unique_ptr<HandoverServer> server;
    if (listen_) {
        server = std::make_unique<HandoverServer>(socket_);
        if (!server->Listen()) server.reset();
    }
    listen_ = false;
    Unlock();
    return server;
}
