#include "app/Handover.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace handover {

bool IsPrivateFolder(const std::string& folder) {
    struct stat st {};
    if (folder.empty() || folder.front() != '/' || ::lstat(folder.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

std::string Folder(const char* runtimeDir, const std::string& fallbackParent) {
    if (runtimeDir && *runtimeDir && IsPrivateFolder(runtimeDir)) return runtimeDir;
    const std::string own = fallbackParent + "/tovra2-" + std::to_string(::getuid());
    // An existing one is used only when it is ours and closed to others; the mode is not mended,
    // since whoever made it otherwise may have reasons (or bad intent).
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    return IsPrivateFolder(own) ? own : std::string();
}

std::string SocketPath(const std::string& folder) {
    if (folder.empty()) return std::string();
    std::string path = folder + "/tovra2-window";
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return std::string();
    return path;
}

std::string Encode(const std::string& name, const std::vector<std::string>& paths) {
    std::string out = name;
    out += '\0';
    for (const std::string& p : paths) {
        out += p;
        out += '\0';
    }
    out += '\0';
    return out;
}

std::optional<std::vector<std::string>> Decode(const std::string& bytes, bool& malformed) {
    malformed = false;
    std::vector<std::string> records;
    std::size_t at = 0;
    for (std::size_t end; (end = bytes.find('\0', at)) != std::string::npos; at = end + 1) {
        if (end == at) {
            // The empty record ends the request; one first is no request at all, and nothing
            // may follow the end.
            if (records.empty() || end + 1 != bytes.size()) {
                malformed = true;
                return std::nullopt;
            }
            return records;
        }
        records.emplace_back(bytes, at, end - at);
    }
    if (bytes.size() > kMaxRequest) malformed = true;
    return std::nullopt;
}

long PeerUid(int fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) return -1;
    return static_cast<long>(cred.uid);
}

namespace {

using Clock = std::chrono::steady_clock;

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Connects to `socket`; the descriptor, or -1 with `nobody` telling whether nothing listens.
int Connect(const std::string& socket, bool& nobody) {
    nobody = true;
    if (socket.empty()) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        nobody = false;
        return -1;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socket.c_str(), socket.size() + 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // No socket file, or one that no process listens on any more.
        nobody = errno == ENOENT || errno == ECONNREFUSED;
        ::close(fd);
        return -1;
    }
    nobody = false;
    return fd;
}

int MsLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool SendAll(int fd, const std::string& bytes, Clock::time_point end) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, MsLeft(end)) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

// Reads until the answer is whole; nullopt when the time runs out or the window hangs up first.
std::optional<std::vector<std::string>> Answer(int fd, Clock::time_point end, bool& hungUp) {
    hungUp = false;
    std::string bytes;
    char buf[4096];
    for (;;) {
        bool malformed = false;
        if (auto records = Decode(bytes, malformed)) return records;
        if (malformed) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, MsLeft(end));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            hungUp = true;
            return std::nullopt;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace

Outcome HandOver(const std::string& socket, const std::vector<std::string>& paths, int timeoutMs) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool nobody = false;
    Fd c{Connect(socket, nobody)};
    if (c.fd < 0) return nobody ? Outcome::NoWindow : Outcome::Refused;
    // The paths go only to a window of this user's own.
    if (PeerUid(c.fd) != static_cast<long>(::getuid())) return Outcome::Refused;
    if (!SendAll(c.fd, Encode(kOpen, paths), end)) return Outcome::Refused;
    bool hungUp = false;
    const auto answer = Answer(c.fd, end, hungUp);
    if (answer && answer->size() == 1 && answer->front() == kReceived) return Outcome::Delivered;
    // Sent whole and still connected: the window reads it when its hands are free.
    return !answer && !hungUp ? Outcome::Sent : Outcome::Refused;
}

bool Listening(const std::string& socket) {
    bool nobody = false;
    Fd c{Connect(socket, nobody)};
    return c.fd >= 0;
}

std::optional<std::vector<std::string>> QueryList(const std::string& socket, int timeoutMs) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool nobody = false;
    Fd c{Connect(socket, nobody)};
    if (c.fd < 0 || PeerUid(c.fd) != static_cast<long>(::getuid())) return std::nullopt;
    if (!SendAll(c.fd, Encode(kList, {}), end)) return std::nullopt;
    bool hungUp = false;
    auto answer = Answer(c.fd, end, hungUp);
    if (!answer || answer->empty() || answer->front() != kList) return std::nullopt;
    answer->erase(answer->begin());
    return answer;
}

}  // namespace handover

HandoverServer::HandoverServer(std::string socketPath, QObject* parent)
    : QObject(parent), path_(std::move(socketPath)) {}

HandoverServer::~HandoverServer() {
    for (auto& [fd, c] : connections_) {
        delete c.notifier;
        ::close(fd);
    }
    if (listener_ >= 0) {
        delete accept_;
        ::close(listener_);
        // Only the socket this window made: a later window may have taken the place meanwhile.
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == socketDev_ && st.st_ino == socketIno_)
            ::unlink(path_.c_str());
    }
}

bool HandoverServer::Listen() {
    if (path_.empty() || listener_ >= 0 || path_.size() >= sizeof(sockaddr_un{}.sun_path)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    // Nothing answered there (the caller asked first), so a socket file there was left behind.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path_.c_str());
    // The user's alone from the moment it exists.
    const mode_t mask = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::umask(mask);
    if (bound != 0 || ::chmod(path_.c_str(), 0600) != 0 || ::listen(fd, 16) != 0 || ::lstat(path_.c_str(), &st) != 0) {
        ::close(fd);
        return false;
    }
    socketDev_ = st.st_dev;
    socketIno_ = st.st_ino;
    listener_ = fd;
    accept_ = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, this);
    connect(accept_, &QSocketNotifier::activated, this, &HandoverServer::Accept);
    return true;
}

void HandoverServer::SetReceiver(std::function<void(const std::vector<std::string>&)> receiver) {
    receiver_ = std::move(receiver);
    if (!receiver_) return;
    std::vector<std::vector<std::string>> waiting;
    waiting.swap(waiting_);
    for (const auto& paths : waiting) receiver_(paths);
}

void HandoverServer::Accept() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        // The folder and the socket are the user's alone; the peer's own credentials are checked
        // all the same, so nothing another user sends can reach the window.
        if (handover::PeerUid(fd) != static_cast<long>(::getuid())) {
            ::close(fd);
            continue;
        }
        Connection& c = connections_[fd];
        c.notifier = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, this);
        connect(c.notifier, &QSocketNotifier::activated, this, [this, fd] { Read(fd); });
        c.serial = ++serial_;
        QTimer::singleShot(handover::kRequestMs, this, [this, fd, serial = c.serial] {
            auto it = connections_.find(fd);
            if (it != connections_.end() && it->second.serial == serial) Drop(fd);
        });
    }
}

void HandoverServer::Drop(int fd) {
    auto it = connections_.find(fd);
    if (it == connections_.end()) return;
    it->second.notifier->setEnabled(false);
    it->second.notifier->deleteLater();
    connections_.erase(it);
    ::close(fd);
}

void HandoverServer::Answer(int fd, const std::string& bytes) {
    // A short answer fits the socket's buffer; a long list waits a little for the reader.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval limit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

void HandoverServer::Read(int fd) {
    auto it = connections_.find(fd);
    if (it == connections_.end()) return;
    std::string& bytes = it->second.request;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            bytes.append(buf, static_cast<std::size_t>(n));
            if (bytes.size() > handover::kMaxRequest) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The other end hung up before its request was whole.
        bool malformed = false;
        if (!handover::Decode(bytes, malformed)) {
            Drop(fd);
            return;
        }
        break;
    }
    bool malformed = false;
    const auto records = handover::Decode(bytes, malformed);
    if (malformed) {
        Drop(fd);
        return;
    }
    if (!records) return;
    const std::string& name = records->front();
    std::vector<std::string> paths(records->begin() + 1, records->end());
    if (name == handover::kList && ListAnswer) {
        Answer(fd, handover::Encode(handover::kList, ListAnswer()));
        Drop(fd);
        return;
    }
    if (name != handover::kOpen) {
        Drop(fd);
        return;
    }
    // The receipt first: the start that sent them ends now, whatever the window then has to ask
    // or tell about them.
    Answer(fd, handover::Encode(handover::kReceived, {}));
    Drop(fd);
    if (receiver_)
        QTimer::singleShot(0, this, [this, paths = std::move(paths)] {
            if (receiver_) receiver_(paths);
        });
    else
        waiting_.push_back(std::move(paths));
}
