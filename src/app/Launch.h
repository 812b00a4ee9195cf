#pragma once
// What a start of the program with a display is asked to do, and the one-window-per-user gate it
// passes first: a start finds the user's running window and hands its archives over, or becomes
// that window itself.
#include <memory>
#include <string>
#include <vector>

#include "app/Handover.h"

struct LaunchRequest {
    enum class Mode {
        Window,           // the main window, with the archives named
        ExtractHere,      // --extract-here: each archive beside itself, no main window
        ExtractToFolder,  // --extract-to-folder: the same, into a folder named after each archive
    };
    Mode What = Mode::Window;
    // --new-window: a window of its own even when one is running.
    bool NewWindow = false;
    // The archives named, absolute, in command-line order.
    std::vector<std::string> Archives;
    // An option this program does not know (the start then fails with usage).
    std::string Unknown;
};

// `args` is the command line after Qt's own options, program first. Everything after "--" is an
// archive, whatever it looks like.
LaunchRequest ParseLaunch(const std::vector<std::string>& args);
// A path from the command line, absolute, as the system reaches it: its folder resolved through
// the file system, so that "link/../data.lzh" means what it means to every other program (the
// folder above where the link leads), not what tidying the text would make of it. The name itself
// stays, so a link named data.lzh keeps its name and its kind.
std::string AbsoluteArgument(const std::string& arg);

// The gate. Claim() decides, under a lock that makes two starts at the same moment take turns:
// either the archives went to the running window (HandedOver: end now), or this start is to be
// the window, and Listen() (with the application made) opens the socket and lets the next start
// in. With --new-window the archives are never handed over; the window listens only when no
// other does.
class SingleWindow {
public:
    // `folder`: where the socket lives (handover::Folder); empty: no gate, every start a window.
    static std::unique_ptr<SingleWindow> Claim(const std::string& folder, const std::vector<std::string>& archives,
                                               bool newWindow, int timeoutMs = 900);
    ~SingleWindow();
    SingleWindow(const SingleWindow&) = delete;
    SingleWindow& operator=(const SingleWindow&) = delete;

    bool HandedOver() const { return handedOver_; }
    // Makes the server (null when this start is not to listen) and opens the lock.
    std::unique_ptr<HandoverServer> Listen();

private:
    SingleWindow() = default;
    void Unlock();

    int lock_ = -1;
    bool handedOver_ = false;
    bool listen_ = false;
    std::string socket_;
};
