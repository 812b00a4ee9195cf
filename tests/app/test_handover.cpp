// The handover between a later start and the running window: the socket's folder, the request on
// the wire, the server's checks, taking over a socket an ended instance left, and the start-up gate.
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>
#include <cstring>
#include <filesystem>
#include <future>

#include "Support.h"
#include "app/Handover.h"
#include "app/Launch.h"

namespace fs = std::filesystem;

namespace {
// Runs `work` on a thread of its own while the event loop turns (the server needs the loop, the
// start's side blocks); its result.
template <typename F>
auto WhileLooping(F work) {
    auto future = std::async(std::launch::async, work);
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.get();
}

// A private folder of the test's own, as the runtime folder is.
std::string PrivateFolder(const QTemporaryDir& dir, const std::string& name = "run") {
    const std::string folder = dir.path().toStdString() + "/" + name;
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

// A socket file with nobody listening: what a killed instance leaves.
void LeaveDeadSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
    ::close(fd);
    QVERIFY(fs::is_socket(path));
}

// Sends `bytes` raw to the socket and says whether the server answered anything before hanging up.
bool RawExchange(const std::string& socket, const std::string& bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    [[maybe_unused]] ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    const bool answered = ::recv(fd, &c, 1, 0) > 0;
    ::close(fd);
    return answered;
}
}  // namespace

class HandoverTest : public QObject {
    Q_OBJECT
private slots:
    void TheRequestRoundTrips() {
        const std::vector<std::string> paths = {"/a b/c.zip", "/日本語/書庫.LZH", std::string("/x\ny.arj")};
        const std::string bytes = handover::Encode(handover::kOpen, paths);
        bool malformed = true;
        const auto records = handover::Decode(bytes, malformed);
        QVERIFY(records && !malformed);
        QCOMPARE(records->size(), 4u);
        QCOMPARE(records->front(), std::string(handover::kOpen));
        QCOMPARE(std::vector<std::string>(records->begin() + 1, records->end()), paths);
        // Cut anywhere, it is not whole yet and not wrong either.
        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            QVERIFY(!handover::Decode(bytes.substr(0, cut), malformed));
            QVERIFY(!malformed);
        }
        // An empty record first, or bytes after the end, never become a request.
        QVERIFY(!handover::Decode(std::string("\0", 1), malformed) && malformed);
        QVERIFY(!handover::Decode(bytes + "z", malformed) && malformed);
        QVERIFY(!handover::Decode(std::string(handover::kMaxRequest + 1, 'a'), malformed) && malformed);
    }

    void TheFolderIsTheUsersOwnOnly() {
        QTemporaryDir dir;
        const std::string run = PrivateFolder(dir);
        QCOMPARE(handover::Folder(run.c_str(), dir.path().toStdString()), run);
        // A runtime folder others may enter is not used: the fallback, made 0700, is.
        ::chmod(run.c_str(), 0755);
        const std::string own = dir.path().toStdString() + "/tovra2-" + std::to_string(::getuid());
        QCOMPARE(handover::Folder(run.c_str(), dir.path().toStdString()), own);
        struct stat st {};
        QVERIFY(::lstat(own.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700);
        QCOMPARE(handover::Folder(nullptr, dir.path().toStdString()), own);
        // A fallback someone opened up, or a link in its place, is refused, not mended.
        ::chmod(own.c_str(), 0777);
        QCOMPARE(handover::Folder(nullptr, dir.path().toStdString()), std::string());
        fs::remove(own);
        fs::create_directory_symlink(run, own);
        ::chmod(run.c_str(), 0700);
        QCOMPARE(handover::Folder(nullptr, dir.path().toStdString()), std::string());
        QVERIFY(!handover::IsPrivateFolder("relative/folder"));
        // A path too long for a socket address gives no socket.
        QCOMPARE(handover::SocketPath("/" + std::string(120, 'x')), std::string());
    }

    void PathsReachTheReceiverInOrder() {
        QTemporaryDir dir;
        const std::string socket = handover::SocketPath(PrivateFolder(dir));
        HandoverServer server(socket);
        QVERIFY(server.Listen());
        // Only the user may reach the socket.
        struct stat st {};
        QVERIFY(::stat(socket.c_str(), &st) == 0 && (st.st_mode & 077) == 0);
        std::vector<std::vector<std::string>> got;
        server.SetReceiver([&](const std::vector<std::string>& paths) { got.push_back(paths); });
        const std::vector<std::string> first = {"/in/a.zip", "/in/b c.arj"};
        QCOMPARE(WhileLooping([&] { return handover::HandOver(socket, first, 2000); }), handover::Outcome::Delivered);
        QCOMPARE(WhileLooping([&] { return handover::HandOver(socket, {}, 2000); }), handover::Outcome::Delivered);
        QTRY_COMPARE(got.size(), 2u);
        QCOMPARE(got[0], first);
        QVERIFY(got[1].empty());  // no archives: the window only comes to the front
    }

    void RequestsBeforeTheWindowWaitForIt() {
        QTemporaryDir dir;
        const std::string socket = handover::SocketPath(PrivateFolder(dir));
        HandoverServer server(socket);
        QVERIFY(server.Listen());
        QCOMPARE(WhileLooping([&] { return handover::HandOver(socket, {"/x.lzh"}, 2000); }),
                 handover::Outcome::Delivered);
        std::vector<std::string> got;
        server.SetReceiver([&](const std::vector<std::string>& paths) { got = paths; });
        QCOMPARE(got, std::vector<std::string>{"/x.lzh"});
    }

    void NoWindowAndALeftSocketIsTakenOver() {
        QTemporaryDir dir;
        const std::string socket = handover::SocketPath(PrivateFolder(dir));
        QCOMPARE(handover::HandOver(socket, {"/a.zip"}, 500), handover::Outcome::NoWindow);
        LeaveDeadSocket(socket);
        QCOMPARE(handover::HandOver(socket, {"/a.zip"}, 500), handover::Outcome::NoWindow);
        QVERIFY(!handover::Listening(socket));
        HandoverServer server(socket);
        QVERIFY(server.Listen());
        QVERIFY(handover::Listening(socket));
        std::vector<std::string> got;
        server.SetReceiver([&](const std::vector<std::string>& paths) { got = paths; });
        QCOMPARE(WhileLooping([&] { return handover::HandOver(socket, {"/a.zip"}, 2000); }),
                 handover::Outcome::Delivered);
        QTRY_COMPARE(got, std::vector<std::string>{"/a.zip"});
    }

    void ABusyWindowStillGetsThePathsLater() {
        QTemporaryDir dir;
        const std::string socket = handover::SocketPath(PrivateFolder(dir));
        HandoverServer server(socket);
        QVERIFY(server.Listen());
        std::vector<std::string> got;
        server.SetReceiver([&](const std::vector<std::string>& paths) { got = paths; });
        // The window's loop does not turn while the start waits: the start ends without the
        // receipt, and the window reads the request when it can.
        QCOMPARE(handover::HandOver(socket, {"/later.cab"}, 200), handover::Outcome::Sent);
        QTRY_COMPARE(got, std::vector<std::string>{"/later.cab"});
    }

    void MalformedAndUnknownRequestsAreDropped() {
        QTemporaryDir dir;
        const std::string socket = handover::SocketPath(PrivateFolder(dir));
        HandoverServer server(socket);
        QVERIFY(server.Listen());
        int calls = 0;
        server.SetReceiver([&](const std::vector<std::string>&) { ++calls; });
        QVERIFY(!WhileLooping([&] { return RawExchange(socket, std::string("\0\0", 2)); }));
        QVERIFY(!WhileLooping([&] { return RawExchange(socket, handover::Encode("tovra2-delete", {"/a"})); }));
        QVERIFY(!WhileLooping([&] { return RawExchange(socket, handover::Encode(handover::kOpen, {"/a"}) + "x"); }));
        // The list is answered only by a window started to answer it.
        QVERIFY(!WhileLooping([&] { return handover::QueryList(socket, 2000); }));
        server.ListAnswer = [] { return std::vector<std::string>{"/r/one.zip", "/r/two.arj"}; };
        const auto list = WhileLooping([&] { return handover::QueryList(socket, 2000); });
        QVERIFY(list);
        QCOMPARE(*list, (std::vector<std::string>{"/r/one.zip", "/r/two.arj"}));
        QTest::qWait(50);
        QCOMPARE(calls, 0);
    }

    void AnotherUsersRequestNeverArrives() {
        if (::getuid() != 0) QSKIP("only root can connect as another user");
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) QSKIP("no user nobody");
        QTemporaryDir dir;
        ::chmod(dir.path().toLocal8Bit().constData(), 0755);
        // Opened up on purpose, so that only the server's own check stands in the way.
        const std::string folder = dir.path().toStdString() + "/open";
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0777);
        const std::string socket = folder + "/tovra2-window";
        HandoverServer server(socket);
        QVERIFY(server.Listen());
        ::chmod(socket.c_str(), 0777);
        int calls = 0;
        server.SetReceiver([&](const std::vector<std::string>&) { ++calls; });
        const uid_t other = nobody->pw_uid;
        const gid_t group = nobody->pw_gid;
        // Made before the fork: the child only makes system calls.
        const std::string request = handover::Encode(handover::kOpen, {"/etc/shadow.zip"});
        const int status = WhileLooping([&] {
            const pid_t pid = ::fork();
            if (pid == 0) {
                if (::setgid(group) != 0 || ::setuid(other) != 0) ::_exit(3);
                ::_exit(RawExchange(socket, request) ? 1 : 0);
            }
            int st = 0;
            ::waitpid(pid, &st, 0);
            return st;
        });
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);  // connected, sent, and hung up on without an answer
        QTest::qWait(50);
        QCOMPARE(calls, 0);
    }

    void TheGateHandsOverOrListens() {
        QTemporaryDir dir;
        const std::string folder = PrivateFolder(dir);
        // The first start finds nobody and becomes the window.
        auto first = SingleWindow::Claim(folder, {"/one.zip"}, false);
        QVERIFY(!first->HandedOver());
        std::unique_ptr<HandoverServer> server = first->Listen();
        QVERIFY(server);
        std::vector<std::vector<std::string>> got;
        server->SetReceiver([&](const std::vector<std::string>& paths) { got.push_back(paths); });
        // A later one hands its archives over and is to end.
        auto second = WhileLooping([&] { return SingleWindow::Claim(folder, {"/two.zip", "/three.arj"}, false); });
        QVERIFY(second->HandedOver());
        QTRY_COMPARE(got.size(), 1u);
        QCOMPARE(got[0], (std::vector<std::string>{"/two.zip", "/three.arj"}));
        // --new-window: a window of its own, which does not take the socket from the running one.
        auto third = WhileLooping([&] { return SingleWindow::Claim(folder, {"/four.zip"}, true); });
        QVERIFY(!third->HandedOver());
        QVERIFY(!third->Listen());
        QTest::qWait(50);
        QCOMPARE(got.size(), 1u);
        // Once the window is gone, --new-window takes the place.
        server.reset();
        auto fourth = SingleWindow::Claim(folder, {}, true);
        QVERIFY(!fourth->HandedOver());
        QVERIFY(fourth->Listen());
    }

    void ArgumentsAreArchivesAndOptions() {
        const std::string cwd = fs::current_path().string();
        const LaunchRequest r =
            ParseLaunch({"tovra2", "a.zip", "--new-window", "/tmp/../tmp/B.LHA", "--", "--odd.arj", "--extract-here"});
        QVERIFY(r.NewWindow);
        QVERIFY(r.What == LaunchRequest::Mode::Window);
        QVERIFY(r.Unknown.empty());
        QCOMPARE(r.Archives,
                 (std::vector<std::string>{cwd + "/a.zip", "/tmp/B.LHA", cwd + "/--odd.arj", cwd + "/--extract-here"}));
        QVERIFY(ParseLaunch({"tovra2", "--extract-to-folder", "a.zip"}).What == LaunchRequest::Mode::ExtractToFolder);
        QVERIFY(ParseLaunch({"tovra2", "--extract-here", "a.zip"}).What == LaunchRequest::Mode::ExtractHere);
        QCOMPARE(ParseLaunch({"tovra2", "--bogus", "a.zip"}).Unknown, std::string("--bogus"));
    }
};

TOVRA_SUITE(HandoverTest)
#include "test_handover.moc"
