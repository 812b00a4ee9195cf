#pragma once
// One window per user: a later start hands its archives to the window already running, through a
// local socket in a folder only the user can enter. The running window listens (HandoverServer);
// a later start connects (HandOver), sends the absolute paths and waits for the window's receipt.
//
// On the wire every record ends with a zero byte: the request's name, then its paths, then an
// empty record. "tovra2-open" hands paths over (none: just come to the front) and is answered
// "ok"; "tovra2-list" asks for the archive list's paths, answered with them and an empty record,
// and only where the window was started to answer it (tests and benchmarks).
#include <QObject>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace handover {

inline constexpr const char* kOpen = "tovra2-open";
inline constexpr const char* kList = "tovra2-list";
inline constexpr const char* kReceived = "ok";
// A request larger than this is not a start's archives; its connection is dropped.
inline constexpr std::size_t kMaxRequest = 1 << 20;
// A connection that has not said its whole request by then is dropped.
inline constexpr int kRequestMs = 3000;

// The user's runtime folder ($XDG_RUNTIME_DIR) when it is a folder of the user's own that nobody
// else may enter; otherwise `fallbackParent`/tovra2-<uid>, made with mode 0700 when missing and
// used only when it is such a folder. Empty when neither is.
std::string Folder(const char* runtimeDir, const std::string& fallbackParent = "/tmp");
// Whether `folder` is a folder (not a link) owned by this user with no access for group or others.
bool IsPrivateFolder(const std::string& folder);
// The socket's path in `folder`; empty when it would not fit a socket address.
std::string SocketPath(const std::string& folder);

// The request of `name` with `paths`, as sent.
std::string Encode(const std::string& name, const std::vector<std::string>& paths);
// The records of a whole request (name first, paths after); nullopt while `bytes` does not hold
// a whole one yet. `malformed` is set for bytes that can never become a request.
std::optional<std::vector<std::string>> Decode(const std::string& bytes, bool& malformed);

// The user id of the process at the other end of the connected local socket `fd`, or -1.
long PeerUid(int fd);

enum class Outcome {
    Delivered,  // the window took the paths
    Sent,       // sent, but the window did not answer in time: it is busy and will read them
    NoWindow,   // nothing listens there (no socket, or one left by an instance that ended)
    Refused,    // something listens that is not this user's, or the exchange failed
};

// Hands `paths` to the window listening at `socket`, waiting at most `timeoutMs` for its receipt.
// Plain POSIX, so a later start needs neither a display nor Qt's objects to do it.
Outcome HandOver(const std::string& socket, const std::vector<std::string>& paths, int timeoutMs);
// Whether a process listens at `socket` (it is only knocked at: nothing is sent).
bool Listening(const std::string& socket);
// Asks the window at `socket` for its archive list; nullopt when it does not answer.
std::optional<std::vector<std::string>> QueryList(const std::string& socket, int timeoutMs);

}  // namespace handover

// The running window's end of the socket: a listening Unix socket watched by the event loop (Qt's
// own local server would bring Qt's network module and the libraries it links, whose thread-local
// storage leaves too little room for the archiver libraries loaded after them). Requests from
// another user are dropped unread.
class HandoverServer : public QObject {
    Q_OBJECT
public:
    explicit HandoverServer(std::string socketPath, QObject* parent = nullptr);
    // Closes the socket and removes it, unless another window has taken its place meanwhile.
    ~HandoverServer() override;

    // Listens at the socket path with access for the user alone, taking over a socket that an
    // ended instance left there. Call only when nothing answers at that path.
    bool Listen();
    const std::string& SocketPath() const { return path_; }

    // Where handed-over paths go. Requests that arrive before it is set are kept and delivered
    // when it is, in order.
    void SetReceiver(std::function<void(const std::vector<std::string>&)> receiver);
    // Answers "tovra2-list" requests; unset, they are dropped.
    std::function<std::vector<std::string>()> ListAnswer;

private:
    struct Connection {
        QSocketNotifier* notifier = nullptr;
        std::string request;
        unsigned serial = 0;
    };
    void Accept();
    void Read(int fd);
    void Answer(int fd, const std::string& bytes);
    void Drop(int fd);

    std::string path_;
    int listener_ = -1;
    unsigned long socketDev_ = 0, socketIno_ = 0;
    QSocketNotifier* accept_ = nullptr;
    std::map<int, Connection> connections_;
    unsigned serial_ = 0;
    std::function<void(const std::vector<std::string>&)> receiver_;
    std::vector<std::vector<std::string>> waiting_;
};
