// Dragging members out of the real program under a real X server and window manager, by the
// mouse as xdotool moves it: a row of a ZIP's contents dragged onto another program's window
// arrives there as a file URL of the whole member in the program's private temporary folder; a
// drag let go over the program's own window does nothing; the folder goes when the program is
// closed, and the folder of a killed program goes at the next start.
//
//   openbox_drag PROGRAM ZIP        (ZIP: tests/data/app/three.zip)
//
// Exit 0: passed; 1: failed; 77: skipped (no Xvfb, openbox or xdotool, or no X server would start).
#include <sys/stat.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QScreen>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <filesystem>

#include "XSession.h"
#include "app/ProgramFiles.h"
#include "support/Files.h"

namespace fs = std::filesystem;
using namespace xsession;

namespace {
// Another program's window that takes files: what each drop brought, and each file's bytes as
// they were at the drop.
class DropTarget : public QWidget {
public:
    DropTarget() {
        setAcceptDrops(true);
        setWindowTitle(QStringLiteral("drop target"));
        resize(300, 240);
    }
    struct Drop {
        std::vector<std::string> paths, bytes;
    };
    std::vector<Drop> drops;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (e->mimeData()->hasUrls()) e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent* e) override {
        Drop d;
        if (std::getenv("OPENBOX_DRAG_DEBUG"))
            for (const QString& f : e->mimeData()->formats())
                std::printf("format %s: %s\n", f.toUtf8().constData(), e->mimeData()->data(f).left(200).constData());
        for (const QUrl& u : e->mimeData()->urls()) {
            d.paths.push_back(u.isLocalFile() ? u.toLocalFile().toStdString()
                                              : "<not a file: " + u.toString().toStdString() + ">");
            d.bytes.push_back(testsupport::ReadFile(d.paths.back(), "<missing>"));
        }
        drops.push_back(d);
        e->acceptProposedAction();
    }
};

// Runs xdotool with `args` while this program's own window keeps answering the X server (the
// drop reaches it in the middle of what xdotool does).
void XdoTool(const std::string& args) {
    std::vector<std::string> argv{"timeout", "20", "xdotool"};
    for (const std::string& a : Lines([&] {
             std::string s = args;
             for (char& c : s)
                 if (c == ' ') c = '\n';
             return s + "\n";
         }()))
        argv.push_back(a);
    const pid_t pid = Spawn(argv);
    const auto end = std::chrono::steady_clock::now() + 25s;
    while (std::chrono::steady_clock::now() < end && !WaitFor(pid, 10ms)) QApplication::processEvents();
}

void Pump(std::chrono::milliseconds ms) {
    const auto end = std::chrono::steady_clock::now() + ms;
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents();
        std::this_thread::sleep_for(10ms);
    }
}

template <typename F>
bool PumpUntil(F done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Pump(50ms);
    }
    return true;
}

std::vector<std::string> OurFolders(const fs::path& runtime) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(runtime))
        if (e.path().filename().string().starts_with("tovra2-drag-")) out.push_back(e.path().filename().string());
    return out;
}

std::vector<std::string> ProgramWindows() { return Lines(Output("xdotool search --onlyvisible --class Tovra2")); }

// Where the program draws its lists, from the window's own corner: the first row of either list,
// and the height of a row, as the program draws them under this X server's fonts.
constexpr int kRowX = 60, kFirstRowY = 47, kRowHeight = 14;
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: openbox_drag PROGRAM ZIP\n");
        return 2;
    }
    if (!ToolsInstalled({"Xvfb", "openbox", "xdotool", "timeout"})) return kSkip;
    const testsupport::TempDir folder("tovra2-drag");
    const fs::path root = folder.Path();
    const Folders folders = MakeFolders(root);
    const fs::path& program = folders.program;
    InstallProgram(argv[1], program, kWindowProgramName);
    const fs::path in = root / "in";
    fs::create_directories(in);
    const std::string zip = (in / "three.zip").string();
    fs::copy_file(argv[2], zip);

    UseFolders(folders, {"TOVRA2_"});
    Desktop desktop;
    if (!StartDesktop(root / "wm-ready", desktop)) return kSkip;
    // This program's own window is on the same display.
    for (const std::string& e : g_env)
        if (e.starts_with("DISPLAY=")) ::setenv("DISPLAY", e.c_str() + 8, 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int qargc = 1;
    QApplication app(qargc, argv);
    DropTarget target;
    target.move(760, 560);
    target.show();
    Pump(500ms);
    const QPoint drop = target.mapToGlobal(target.rect().center());

    const std::string exe = (program / "Tovra2").string();
    std::vector<pid_t> started;
    // A start of the program with the ZIP, its window's id (empty when none showed).
    const auto start = [&](pid_t& pid) {
        pid = Spawn({exe, "--new-window", zip}, 2);
        started.push_back(pid);
        std::string id;
        PumpUntil([&] {
            const std::vector<std::string> ids =
                Lines(Output("xdotool search --onlyvisible --pid " + std::to_string(pid)));
            if (!ids.empty()) id = ids.front();
            return !id.empty();
        });
        Pump(300ms);
        return id;
    };
    // Shows the ZIP's contents (the archive list's first row double-clicked) in a window just
    // started.
    const auto showContents = [&](const std::string& id) {
        const std::string w = " --window " + id + " ";
        XdoTool("mousemove" + w + std::to_string(kRowX) + " " + std::to_string(kFirstRowY) +
                " click --repeat 2 --delay 80 1");
        Pump(500ms);
    };
    // Drags row `row` of the contents to (x, y) on the screen, or, with `own`, to a place in the
    // program's own window.
    const auto dragRow = [&](const std::string& id, int row, int x, int y, bool own) {
        const std::string w = " --window " + id + " ";
        const int rowY = kFirstRowY + row * kRowHeight;
        XdoTool("mousemove" + w + std::to_string(kRowX) + " " + std::to_string(rowY) + " click 1");
        Pump(300ms);
        const std::string to = own ? "mousemove" + w + std::to_string(kRowX + 40) + " 200"
                                   : "mousemove " + std::to_string(x) + " " + std::to_string(y);
        XdoTool("mousemove" + w + std::to_string(kRowX) + " " + std::to_string(rowY) +
                " mousedown 1 sleep 0.2 mousemove" + w + std::to_string(kRowX + 20) + " " + std::to_string(rowY + 10) +
                " sleep 0.2 mousemove" + w + std::to_string(kRowX + 40) + " " + std::to_string(rowY + 30) +
                " sleep 0.5 " + to + " sleep 0.3 " +
                (own ? "mousemove" + w + std::to_string(kRowX + 45) + " 205"
                     : "mousemove " + std::to_string(x + 5) + " " + std::to_string(y + 5)) +
                " sleep 0.3 mouseup 1");
    };

    // 1. Dragged to another program: the file, whole, from the private folder.
    pid_t first = -1;
    const std::string id = start(first);
    if (id.empty()) Fail("the program showed no window");
    if (g_failures == 0) {
        showContents(id);
        dragRow(id, 0, drop.x(), drop.y(), false);
        if (!PumpUntil([&] { return !target.drops.empty(); })) Fail("nothing was dropped on the other window");
    }
    fs::path made;
    if (g_failures == 0) {
        const DropTarget::Drop& d = target.drops.front();
        if (d.paths.size() != 1 || !d.paths[0].ends_with("/hello.txt") || d.bytes[0] != "hello\n") {
            std::string got;
            for (std::size_t i = 0; i < d.paths.size(); ++i) got += " " + d.paths[i] + " (" + d.bytes[i] + ")";
            Fail("the drop brought" + got + " instead of hello.txt with its bytes");
        } else {
            made = fs::path(d.paths[0]).parent_path().parent_path();
            const std::string name = made.filename().string();
            struct stat st {};
            if (made.parent_path() != folders.runtime ||
                !name.starts_with("tovra2-drag-" + std::to_string(first) + "-"))
                Fail("the member came from " + made.string() + ", not the program's folder in " +
                     folders.runtime.string());
            else if (::lstat(made.c_str(), &st) != 0 || (st.st_mode & 07777) != 0700)
                Fail("the program's folder is not of mode 0700");
            std::printf("dropped: %s\n", d.paths[0].c_str());
        }
    }

    // 2. Let go over the program's own window: nothing happens (no refusal, no new row).
    if (g_failures == 0) {
        dragRow(id, 1, 0, 0, true);
        Pump(1500ms);
        const std::vector<std::string> windows = ProgramWindows();
        if (const char* shots = std::getenv("OPENBOX_DRAG_SHOTS"))
            QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(shots) + "/back.png");
        if (windows.size() != 1)
            Fail("a drop back onto the window opened " + std::to_string(windows.size() - 1) + " more window(s)");
        if (target.drops.size() != 1) Fail("the drop back reached the other window");
    }

    // 3. Closed: the folder goes.
    if (g_failures == 0) {
        XdoTool("windowactivate --sync " + id + " key ctrl+q");
        if (!WaitFor(first, 10s))
            Fail("the program did not end on Ctrl+Q");
        else if (fs::exists(made))
            Fail("the program's folder stayed after it ended: " + made.string());
    }

    // 4. Killed: the folder stays, and the next start clears it.
    if (g_failures == 0) {
        pid_t second = -1;
        const std::string id2 = start(second);
        if (id2.empty())
            Fail("the second start showed no window");
        else {
            showContents(id2);
            dragRow(id2, 0, drop.x(), drop.y(), false);
            if (!PumpUntil([&] { return target.drops.size() == 2; })) {
                if (const char* shots = std::getenv("OPENBOX_DRAG_SHOTS"))
                    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(shots) + "/second.png");
                Fail("the second drag dropped nothing");
            }
        }
        ::kill(second, SIGKILL);
        WaitFor(second, 5s);
        const std::vector<std::string> left = OurFolders(folders.runtime);
        if (left.size() != 1)
            Fail("a killed program left " + std::to_string(left.size()) + " folders, not its own one");
        pid_t third = -1;
        if (start(third).empty()) Fail("the third start showed no window");
        if (!PumpUntil([&] { return OurFolders(folders.runtime).empty(); }, 5s))
            Fail("the next start did not clear the killed program's folder");
        else
            std::printf("the next start cleared %s\n", left.empty() ? "" : left[0].c_str());
    }

    for (pid_t pid : started) Stop(pid);
    desktop.Stop();
    if (g_failures == 0) std::printf("PASS\n");
    return g_failures == 0 ? 0 : 1;
}
