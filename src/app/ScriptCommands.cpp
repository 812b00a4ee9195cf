/*
 * Runs --list, --extract and --test on the terminal and turns the outcome into an exit code. Run
 * picks the mode, Parse fills an Options, and a Runner takes the archives in order: Select finds
 * and prepares the library for one, then List prints its members or RunOne extracts or tests it.
 * Listings and test results go to standard output, while messages, questions and the progress bar
 * stay off it. The flag g_interrupted, set by a signal or by the answer 中止, links everything: the
 * loops that wait for input and the progress callback look at it and wind down.
 */
#include "app/ScriptCommands.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string_view>
#include <vector>

#include "archive/ArcKinds.h"
#include "archive/CommandLine.h"
#include "archive/NameCodePages.h"
#include "archive/Overwrite.h"
#include "archive/ResultText.h"
#include "archive/TArcDll.h"
#include "archiver.h"
#include "platform/Library.h"
#include "platform/SystemError.h"
#include "settings/TFileUtl.h"

namespace script {

namespace {

constexpr int kSucceeded = 0;
constexpr int kFailed = 1;
// Returned for a refused command line, before any archive is touched.
constexpr int kBadUsage = 2;

// Set by Ctrl+C (and by a polite kill): the progress callback answers it as 中止 does, so the
// library drops the member it is writing and starts no other.
volatile sig_atomic_t g_interrupted = 0;
// Only stores to the flag, because little else is allowed inside a signal handler. The loops and
// OnProgress do the actual stopping.
extern "C" void OnInterrupt(int) { g_interrupted = 1; }

// Standard error, so that a listing sent through a pipe holds nothing but members.
void Say(const std::string& text) { std::fputs(text.c_str(), stderr); }

int Usage(const std::string& why) {
    Say("tovra2: " + why + "\n使い方は tovra2 --help で表示します。\n");
    return kBadUsage;
}

enum class Mode { List, Extract, Test };

// What is done with a file in the way: asked on the terminal, or decided by the command line.
enum class InTheWay { Ask, Replace, Skip, KeepBoth };

// Filled by Parse and then only read. Runner keeps a reference to it, so it must outlive the
// Runner.
struct Options {
    Mode mode = Mode::List;
    std::string to;  // --to
    bool subfolder = false;
    InTheWay inTheWay = InTheWay::Ask;
    std::string passwordFile;
    int names = 0;  // --names: an index of kNameCodePages, 0 for the libraries' own choice
    std::vector<std::string> archives;
};

// The pages --names takes, for its refusal: "auto, CP932, UTF-8 ...".
std::string NamePages() {
    // Row 0 is shown as "auto", which is why the loop starts at 1.
    std::string out = "auto";
    for (std::size_t i = 1; i < kNameCodePages.size(); ++i) out += ", " + std::string(kNameCodePages[i].Name);
    return out;
}

// Parses the words after the command; an empty text, or the reason the line is refused.
std::string Parse(int argc, char** argv, Options& o) {
    // Goes false at "--"; every later word is then an archive, even one that begins with "-".
    bool options = true;
    for (int i = 2; i < argc; ++i) {
        const std::string_view a = argv[i];
        // An empty word and a lone "-" are taken as archive names too; "-" does not mean standard
        // input here.
        if (!options || a.empty() || a[0] != '-' || a == "-") {
            o.archives.emplace_back(a);
            continue;
        }
        // Takes the value from the next word ("--to out") or from behind the equals sign
        // ("--to=out"). The first form moves i on, so that the loop does not read the value as an
        // archive. A missing or empty value is refused in both forms.
        auto value = [&](std::string_view name, std::string& into) {
            if (a == name) {
                if (i + 1 >= argc) return false;
                into = argv[++i];
            } else {
                into = std::string(a.substr(name.size() + 1));
            }
            return !into.empty();
        };
        // Matches "--to" and "--to=out" but not "--together", so a longer option is not mistaken
        // for a shorter one.
        auto named = [&](std::string_view name) {
            return a == name || (a.size() > name.size() && a.substr(0, name.size() + 1) == std::string(name) + "=");
        };
        if (a == "--") {
            options = false;
        } else if (o.mode == Mode::Extract && named("--to")) {
            // An option that does not belong to the mode fails its branch condition and falls
            // through to a refusal further down, rather than being ignored.
            if (!value("--to", o.to)) return "--to には解凍先フォルダを指定します";
        } else if (o.mode == Mode::Extract && a == "--subfolder") {
            o.subfolder = true;
        } else if (named("--names")) {
            std::string page;
            // An unknown page leaves o.names negative. That value never reaches kNameCodePages as
            // an index, since Run stops at the refusal returned here.
            if (!value("--names", page) || (o.names = NameCodePageIndex(page)) < 0)
                return "--names にはファイル名の文字コードを指定します（" + NamePages() + "）";
        } else if (o.mode == Mode::Extract && (a == "--overwrite" || a == "--skip" || a == "--keep-both")) {
            const InTheWay chosen = a == "--overwrite" ? InTheWay::Replace
                                    : a == "--skip"    ? InTheWay::Skip
                                                       : InTheWay::KeepBoth;
            // Repeating the same choice is accepted; only two different ones contradict each
            // other.
            if (o.inTheWay != InTheWay::Ask && o.inTheWay != chosen)
                return "--overwrite、--skip、--keep-both はどれか一つだけ指定します";
            o.inTheWay = chosen;
        } else if (o.mode != Mode::List && named("--password-file")) {
            // This branch has to stay ahead of the next one, whose "--password" prefix also
            // matches --password-file.
            if (!value("--password-file", o.passwordFile)) return "--password-file にはファイルを指定します";
        } else if (a.substr(0, 10) == "--password" || a.substr(0, 2) == "-p" || a.substr(0, 2) == "-P") {
            // Other users can read a command line: a password on it would be out already.
            return "パスワードはコマンドラインでは受け取りません（端末で入力するか、--password-file "
                   "でファイルを指定します）";
        } else {
            return "知らないオプションです: " + std::string(a);
        }
    }
    // Checked after the loop, because options may also follow the archives.
    if (o.archives.empty()) return "書庫を指定してください";
    if (o.mode == Mode::List && o.archives.size() != 1) return "--list に指定できる書庫は一つです";
    return {};
}

bool IsRegularFile(const std::string& path, std::string& why) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes, while folders, pipes and
    // devices are refused. why is set only on failure.
    if (::stat(path.c_str(), &st) != 0) {
        why = errno == ENOENT ? "ファイルがありません" : "開けません：" + SystemReason(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "通常のファイルではありません";
        return false;
    }
    return true;
}

// A path made absolute against the current folder (the libraries take no relative destination),
// ending in "/".
std::string AbsoluteFolder(const std::string& path) {
    // With the current folder /home/a, "out" gives "/home/a/out/", and both "" and "." give
    // "/home/a/". An absolute path gains at most the final slash, and ".." is left as it stands.
    // The result is empty only when getcwd fails, which Run reports from errno.
    std::string out = path;
    if (out.empty() || out[0] != '/') {
        std::string cwd(4096, '\0');
        if (!::getcwd(cwd.data(), cwd.size())) return {};
        // getcwd ends its text with a NUL somewhere inside the 4096 bytes; the rest is cut off so
        // that appending starts right behind the path.
        cwd.resize(std::strlen(cwd.c_str()));
        out = out.empty() || out == "." ? cwd : cwd + "/" + out;
    }
    if (out.back() != '/') out += '/';
    return out;
}

// --- the progress bar ---------------------------------------------------------------------

// Columns a UTF-8 text takes on a terminal: East Asian characters two, others one.
std::size_t Columns(std::string_view s, std::size_t& bytesFitting, std::size_t limit) {
    std::size_t cols = 0;
    bytesFitting = 0;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte tells the length of the character. A stray continuation byte counts as one
        // byte, so the loop moves on even in text that is not valid UTF-8.
        std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // A character cut off at the end of the text must not carry i beyond it.
        if (i + len > s.size()) len = s.size() - i;
        const std::size_t w = c >= 0xE1 ? 2 : 1;  // from U+1000 on: CJK, kana, full-width forms
        // Stops before a character that would cross the limit, so bytesFitting never splits one.
        // Two kana with a limit of 3: the first takes 2 columns, the second would make 4, so the
        // result is 2 columns and 3 bytes.
        if (cols + w > limit) break;
        cols += w;
        i += len;
        bytesFitting = i;
    }
    return cols;
}

// Picks the largest unit that gives at least 1: 1536 becomes "1.5 KiB", while 1023 stays "1023 B".
std::string Amount(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < (1u << 20))
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
    else if (bytes < (1ull << 30))
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    else
        std::snprintf(text, sizeof text, "%.2f GiB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
    return text;
}

// One terminal line, redrawn in place. drawn_ remembers whether it is on the screen, so Clear can
// be called before any message and writes nothing when there is no bar.
class Bar {
public:
    // Decided once: with standard error sent to a file or pipe, Draw does nothing for the whole
    // run.
    Bar() : shown_(::isatty(2) == 1) {}
    void Draw(const TProgressInfo& p) {
        if (!shown_) return;
        unsigned width = 80;
        struct winsize ws {};
        // A failed query, or a width of 20 columns or less, leaves the 80 set above.
        if (::ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) width = ws.ws_col;
        // Progress is measured in bytes when their total is known and in entries otherwise. With
        // no byte total and 3 of 8 entries done, that is 37% and 7 of the 20 cells. With both
        // totals zero, the bar stays at 0.
        const std::uint64_t total = p.BytesTotal ? p.BytesTotal : p.EntriesTotal;
        const std::uint64_t done = p.BytesTotal ? p.BytesDone : p.EntriesDone;
        const unsigned percent = total ? static_cast<unsigned>(done * 100 / total) : 0;
        constexpr unsigned kCells = 20;
        const unsigned filled = total ? static_cast<unsigned>(done * kCells / total) : 0;
        char head[160];
        std::snprintf(head, sizeof head, "%3u%% [%s%s] %s / %s  (%llu/%llu) ", percent,
                      std::string(filled, '#').c_str(), std::string(kCells - filled, '.').c_str(),
                      Amount(p.BytesDone).c_str(), Amount(p.BytesTotal).c_str(),
                      static_cast<unsigned long long>(p.EntriesDone), static_cast<unsigned long long>(p.EntriesTotal));
        // Goes back to the first column and erases the line, so a shorter name leaves no tail of
        // the longer one before it.
        std::string line = "\r\033[K";
        line += head;
        const std::string_view name = p.EntryName ? p.EntryName : "";
        const std::size_t used = std::strlen(head);
        // The head is plain ASCII, so its bytes equal its columns. One column is left free at the
        // right edge, because a line that wrapped could no longer be erased by "\r" alone.
        if (used + 1 < width) {
            std::size_t fit = 0;
            Columns(name, fit, width - used - 1);
            line.append(name.substr(0, fit));
        }
        // The result is ignored on purpose: a failed write costs only the bar, not the extraction.
        [[maybe_unused]] const ssize_t n = ::write(2, line.data(), line.size());
        drawn_ = true;
    }
    // Takes the bar away before anything else is said on the terminal.
    void Clear() {
        if (!drawn_) return;
        static const char clear[] = "\r\033[K";
        // Minus one, to leave the string's closing NUL out.
        [[maybe_unused]] const ssize_t n = ::write(2, clear, sizeof clear - 1);
        drawn_ = false;
    }

private:
    bool shown_;
    bool drawn_ = false;
};

// --- passwords --------------------------------------------------------------------------------

// A password is read into memory reserved beforehand, so no copy is left behind when a string
// grows, and wiped when it is no longer needed.
constexpr std::size_t kPasswordRoom = 1024;

// Copying is deleted so that the text exists in this one place. Runner keeps a single Password for
// the whole run, and the destructor wipes it.
class Password {
public:
    // Both readers stop at kPasswordRoom - 1 bytes, within this reservation; a longer limit there
    // would let the string move to new memory and leave the old bytes behind.
    Password() { text_.reserve(kPasswordRoom); }
    ~Password() { Wipe(text_); }
    Password(const Password&) = delete;
    Password& operator=(const Password&) = delete;
    const std::string& Text() const { return text_; }
    bool Empty() const { return text_.empty(); }
    // Wipes the previous password before handing the string out. Callers append to it at once, so
    // it must come back empty; calling this and ignoring the result discards a password.
    std::string& Room() {
        Wipe(text_);
        return text_;
    }

private:
    std::string text_;
};

// The first line of the file, without its line end; false with a reason.
bool ReadPasswordFile(const std::string& path, Password& into, std::string& why) {
    // O_NOCTTY keeps a path that names a terminal from becoming the controlling one, and O_CLOEXEC
    // keeps the descriptor out of programs started later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = "パスワードのファイルを開けません：" + path + "：" + SystemReason(errno);
        return false;
    }
    std::string& text = into.Room();
    // Read byte by byte straight into the reserved string, so no stream buffer holds a copy.
    // Reading stops at the line end or after 1023 bytes.
    char c;
    ssize_t n;
    while (text.size() < kPasswordRoom - 1 && (n = ::read(fd, &c, 1)) == 1 && c != '\n') text += c;
    // The last byte read may belong to the password, so it is not left on the stack.
    c = 0;
    ::close(fd);
    // A file with CRLF line ends would otherwise hand over a password with a trailing "\r".
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) {
        why = "パスワードのファイルが空です: " + path;
        return false;
    }
    return true;
}

// Given covers an empty line as well, which RunOne takes as giving up. NoTerminal also stands for
// input that ended with nothing typed.
enum class Asked { Given, NoTerminal, Cancelled };

// Asks on the controlling terminal with its echo off, whatever stdin and stderr are.
Asked AskOnTerminal(const std::string& archive, bool again, Password& into) {
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Asked::NoTerminal;
    struct termios saved {};
    // Without the saved settings the echo could not be restored afterwards, so nothing is asked.
    if (::tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return Asked::NoTerminal;
    }
    struct termios quiet = saved;
    // ECHONL goes too, so the Enter key is not shown either; the line break is written by hand
    // after the input.
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    // Line mode lets the terminal handle Backspace itself, so only the finished line arrives here.
    quiet.c_lflag |= ICANON;
    const std::string prompt = (again ? "パスワードが違います。もう一度入力してください（" : "パスワード（") +
                               TFileUtl().NameOf(archive) + "）: ";
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
    // Written only once the echo is off, so nothing typed in reply to the prompt appears. The
    // switch also dropped anything typed ahead.
    [[maybe_unused]] ssize_t w = ::write(fd, prompt.data(), prompt.size());
    std::string& text = into.Room();
    char c = 0;
    bool ended = false;
    while (!g_interrupted) {
        const ssize_t n = ::read(fd, &c, 1);
        // A signal wakes the read; going round again checks g_interrupted, so Ctrl+C ends the loop
        // while other signals just resume it.
        if (n < 0 && errno == EINTR) continue;
        if (n != 1 || c == '\n') {
            ended = n == 1;
            break;
        }
        // Characters beyond the room are read but dropped, so the rest of a long line does not
        // wait in the terminal as the next input.
        if (text.size() < kPasswordRoom - 1) text += c;
    }
    c = 0;
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    w = ::write(fd, "\n", 1);
    ::close(fd);
    // Comes after the terminal has its settings back, so Ctrl+C at the prompt does not leave the
    // echo off.
    if (g_interrupted) {
        into.Room();
        return Asked::Cancelled;
    }
    // Enter on an empty line counts as Given; end of input counts only if something was typed
    // before it.
    return ended || !text.empty() ? Asked::Given : Asked::NoTerminal;
}

// --- a file in the way ----------------------------------------------------------------------

// Whether the question can be put: someone reads standard error and types on standard input.
bool CanAsk() { return ::isatty(0) == 1 && ::isatty(2) == 1; }

std::string SizeText(std::uint64_t bytes) { return std::to_string(bytes) + " バイト"; }

// Asks on standard error and reads the answer from standard input; 中止 at the end of the input
// or at Ctrl+C.
OverwriteAnswer AskInTheWay(const OverwriteQuestion& q) {
    std::string text = "tovra2: 同じ名前のファイルがあります: " + q.Target + "\n" +
                       "  今あるファイル: " + SizeText(q.ExistingSize) + "  " + OverwriteTimeText(q.ExistingTime) +
                       "\n" + "  書庫のファイル: " + SizeText(q.EntrySize) + "  " +
                       (q.EntryHasTime ? OverwriteTimeText(q.EntryTime) : std::string("日時不明")) + "\n";
    static const std::string kChoices =
        "  上書き o・スキップ s・両方残す k・中止 q（大文字 O・S・K で以降すべてに適用）: ";
    Say(text);
    // Anything but a known letter brings the choices line back; the description of the two files
    // is shown once.
    for (;;) {
        Say(kChoices);
        std::string line;
        char c = 0;
        bool ended = false;
        while (!g_interrupted) {
            const ssize_t n = ::read(0, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n != 1) {
                ended = true;
                break;
            }
            if (c == '\n') break;
            // Only one-letter answers matter, so a few bytes are enough. The rest of the line is
            // still read, or it would answer the next question.
            if (line.size() < 16) line += c;
        }
        // The default OverwriteAnswer is the same 中止 that q returns.
        if (g_interrupted || (ended && line.empty())) {
            Say("\n");
            return OverwriteAnswer{};
        }
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        while (!line.empty() && line.front() == ' ') line.erase(0, 1);
        // The spaces and "\r" around the answer are gone by now: " O " counts as "O". A capital
        // sets the second field, which makes the choice hold for the later files too.
        if (line.size() == 1) {
            switch (line[0]) {
                case 'o':
                case 'O':
                    return {OverwriteChoice::Replace, line[0] == 'O'};
                case 's':
                case 'S':
                    return {OverwriteChoice::Skip, line[0] == 'S'};
                case 'k':
                case 'K':
                    return {OverwriteChoice::KeepBoth, line[0] == 'K'};
                case 'q':
                case 'Q':
                    return OverwriteAnswer{};
                default:
                    break;
            }
        }
        // The input ended behind an answer that is none of the choices. Nothing more can be read,
        // so it counts as 中止.
        if (ended) return OverwriteAnswer{};
    }
}

// --- running the commands -----------------------------------------------------------------

class Runner {
public:
    // The asker's callback holds this, so the Runner must stay where it was built; its Password
    // member already rules out copying. A choice from the command line is put into ForAll up
    // front, while Ask leaves that alone and lets the questions come to AskAbout.
    explicit Runner(const Options& o)
        : o_(o), dll_({Library::ProgramFolder()}), asker_([this](const OverwriteQuestion& q) { return AskAbout(q); }) {
        switch (o_.inTheWay) {
            case InTheWay::Replace:
                asker_.ForAll = OverwriteChoice::Replace;
                break;
            case InTheWay::Skip:
                asker_.ForAll = OverwriteChoice::Skip;
                break;
            case InTheWay::KeepBoth:
                asker_.ForAll = OverwriteChoice::KeepBoth;
                break;
            case InTheWay::Ask:
                break;
        }
    }

    // A failed archive does not stop the ones after it; it only turns the exit code to 1. A
    // password file that cannot be used ends the run at once, before the first archive.
    int Run() {
        if (!o_.passwordFile.empty()) {
            std::string why;
            if (!ReadPasswordFile(o_.passwordFile, password_, why)) {
                Say("tovra2: " + why + "\n");
                return kFailed;
            }
        }
        // Parse has made sure that --list comes with exactly one archive.
        if (o_.mode == Mode::List) return List(o_.archives.front()) ? kSucceeded : kFailed;
        std::string destination;
        if (o_.mode == Mode::Extract) {
            // Worked out once, so all archives of the run share the same starting folder.
            destination = AbsoluteFolder(o_.to);
            if (destination.empty()) {
                Say("tovra2: 現在のフォルダがわかりません：" + SystemReason(errno) + "\n");
                return kFailed;
            }
        }
        bool all = true;
        for (const std::string& archive : o_.archives) {
            // After an interruption the remaining archives are not opened, but each is still named
            // as cancelled, so the messages account for the whole command line.
            if (g_interrupted) {
                Fail(archive, ResultReason(ARCHIVER_CANCELLED));
                all = false;
                continue;
            }
            if (!RunOne(archive, destination)) all = false;
        }
        // A file skipped without asking counts as failure even when the library reported success,
        // so a script can notice it.
        return all && !skippedUnasked_ ? kSucceeded : kFailed;
    }

private:
    // A file in the way, with nothing on the command line to say what to do: asked on the
    // terminal; without one it stays, and the member is named as skipped (the exit code is 1).
    OverwriteAnswer AskAbout(const OverwriteQuestion& q) {
        // The question would otherwise start on the same line as the bar.
        bar_.Clear();
        if (CanAsk()) {
            const OverwriteAnswer a = AskInTheWay(q);
            // OnProgress reads the same flag, so the current archive stops exactly as it does on
            // Ctrl+C.
            if (a.Choice == OverwriteChoice::Cancel) g_interrupted = 1;  // the later archives stop too
            return a;
        }
        skippedUnasked_ = true;
        Say("tovra2: " + archive_ +
            ": スキップしました（同じ名前のファイルがあります。端末がないため尋ねられません。"
            "--overwrite・--skip・--keep-both で決められます）: " +
            q.Target + "\n");
        // false keeps the answer to this one file, so the next file in the way is asked about and
        // named as well.
        return {OverwriteChoice::Skip, false};
    }

    // Says why an archive failed, with the library's own output indented below. A detail reduced
    // to "a\nb" adds "  a" and "  b" on lines of their own, whether or not the last one ends in a
    // line break.
    void Fail(const std::string& archive, const std::string& reason, const std::string& detail = {}) {
        bar_.Clear();
        std::string text = "tovra2: " + archive + ": " + reason + "\n";
        const std::string lines = OutputLines(detail, 20);
        std::size_t at = 0;
        while (at < lines.size()) {
            std::size_t end = lines.find('\n', at);
            if (end == std::string::npos) end = lines.size();
            text += "  " + lines.substr(at, end - at) + "\n";
            at = end + 1;
        }
        Say(text);
    }

    // The library of the archive's kind, ready; null after saying why not.
    const TArcDll::KindLibrary* Select(const std::string& archive) {
        // The checks run from cheap to costly, and each one relies on those before it: a regular
        // file, a kind known by its name, a loaded library, then a look at the content. Each
        // failure is reported here, so callers just return on null.
        std::string why;
        if (!IsRegularFile(archive, why)) {
            Fail(archive, why);
            return nullptr;
        }
        std::int32_t kind = TArcDll::KindOfName(archive);
        if (kind == akNone) {
            Fail(archive, "対応していない種類の書庫です（" + KindNames("・") + " の書庫を扱います）");
            return nullptr;
        }
        const ArcKindRow& named = *KindRow(kind);
        // Must come before anything is asked of the library, including the search inside a
        // self-extracting program.
        if (!dll_.FLoaded[static_cast<std::size_t>(kind)]) {
            Fail(archive, "ライブラリ " + LibraryNames(named, "・") + " が見つかりません");
            return nullptr;
        }
        // A self-extracting program: the kind of the archive the libraries find in it.
        if (named.ByContent()) {
            kind = dll_.KindInside(archive);
            if (kind == akNone) {
                Fail(archive, std::string(named.NotFound));
                return nullptr;
            }
        }
        const TArcDll::KindLibrary& lib = dll_.Library(kind);
        // (A kind found by content has just said yes.)
        if (!named.ByContent() && !lib.CheckArchive(archive)) {
            Fail(archive, ResultReason(ARCHIVER_BAD_FORMAT));
            return nullptr;
        }
        // For everything this run lists and runs from here on; each archive sets it again.
        const std::string page(kNameCodePages[static_cast<std::size_t>(o_.names)].Name);
        // A library that cannot choose a page is an error only when the page is not empty.
        if (lib.SetCodePage(page) != 0 && !page.empty()) {
            Fail(archive, "ライブラリ " + std::string(lib.Row()->Library) + " はファイル名の文字コードを選べません");
            return nullptr;
        }
        return &lib;
    }

    static void Field(std::string& line, std::string_view text) {
        // A name is one field of one line: control characters are written as \xHH.
        for (const char c : text) {
            // Through unsigned char, because a plain char may be negative and UTF-8 bytes would
            // then count as below 0x20. A tab in a name becomes \x09 and cannot pass for a field
            // separator.
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7F) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\x%02X", u);
                line += esc;
            } else {
                line += c;
            }
        }
    }

    bool List(const std::string& archive) {
        const TArcDll::KindLibrary* lib = Select(archive);
        if (!lib) return false;
        HARC h = lib->OpenArchive(archive);
        if (!h) {
            Fail(archive, ResultReason(ARCHIVER_CANNOT_OPEN));
            return false;
        }
        // Static, because stdout goes on using the buffer until the program exits, long after this
        // function has returned. setvbuf has to come before the first output to the stream, which
        // holds as a run lists only one archive.
        static char buffer[1 << 16];
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
        TEntryRow row;
        std::string line;
        // The loop leaves rc telling why it ended: ARCHIVER_FIND_END after the last member,
        // another code for an error, or 0 when Ctrl+C broke it off.
        int rc = lib->FindFirst(h, row);
        for (; rc == 0 && !g_interrupted; rc = lib->FindNext(h, row)) {
            line.clear();
            Field(line, row.FullName);
            char rest[160];
            std::snprintf(rest, sizeof rest, "\t%lld\t%lld\t%04d-%02d-%02d %02d:%02d:%02d\t",
                          static_cast<long long>(row.OrgSize), static_cast<long long>(row.CompSize), row.Year,
                          row.Month, row.Day, row.Hour, row.Minute, row.Second);
            line += rest;
            Field(line, row.Mode);
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), stdout);
        }
        // Closed before the outcome is judged, so the failure returns below do not leave the
        // archive open.
        lib->CloseArchive(h);
        // Much of the listing may still be in the buffer, so a full disk or a closed pipe may show
        // only now. ferror catches a write that failed earlier in the loop.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            Fail(archive, "一覧を書き出せません：" + SystemReason(errno));
            return false;
        }
        if (rc != ARCHIVER_FIND_END) {
            Fail(archive, ResultReason(g_interrupted ? ARCHIVER_CANCELLED : rc));
            return false;
        }
        return true;
    }

    // How many names the archive holds at its top: its first folder or file names.
    std::size_t TopLevelCount(const TArcDll::KindLibrary& lib, const std::string& archive) {
        HARC h = lib.OpenArchive(archive);
        // With 0 the caller goes ahead with the subfolder, and the extraction reports the trouble
        // itself.
        if (!h) return 0;
        std::set<std::string> tops;
        TEntryRow row;
        // Stops at the second name, since the caller only needs to know whether there is exactly
        // one; a result of 2 means two or more.
        for (int rc = lib.FindFirst(h, row); rc == 0 && tops.size() < 2 && !g_interrupted; rc = lib.FindNext(h, row)) {
            std::string_view name = row.FullName;
            // "./a" and "/a" are written as "a", so their top is "a" too.
            while (!name.empty() && (name.front() == '/' || name.substr(0, 2) == "./"))
                name.remove_prefix(name.front() == '/' ? 1 : 2);
            // "docs/a.txt" and "docs/b.txt" both leave "docs", which the set counts once.
            name = name.substr(0, name.find('/'));
            if (!name.empty() && name != ".") tops.emplace(name);
        }
        lib.CloseArchive(h);
        return tops.size();
    }

    // Static so that it can be handed over as a plain function pointer; user is the Runner given
    // to SetProgress. A result other than 0 asks the library to stop. The flag is read again after
    // drawing, so a Ctrl+C in the meantime takes effect now and not at the next call.
    static int OnProgress(const TProgressInfo* info, void* user) {
        if (g_interrupted) return 1;
        if (info) static_cast<Runner*>(user)->bar_.Draw(*info);
        return g_interrupted ? 1 : 0;
    }

    bool RunOne(const std::string& archive, const std::string& destination) {
        const TArcDll::KindLibrary* lib = Select(archive);
        if (!lib) return false;
        const ArcKindRow* row = lib->Row();
        std::string folder = destination;
        // The archive is scanned for its top names only when --subfolder asks for it. One that
        // holds just "docs/" goes straight into the destination; with two names at the top it gets
        // a folder of its own.
        if (o_.mode == Mode::Extract && o_.subfolder && TopLevelCount(*lib, archive) != 1)
            folder += TFileUtl().BaseNameOf(archive) + '/';
        std::string output;
        archive_ = archive;
        // One number per archive, shared by all its attempts, so the asker can tell a retry with
        // another password from the next archive.
        const std::size_t command = commands_++;
        bool retry = false;
        auto run = [&](const std::string& password) {
            // Text from an attempt with a wrong password must not show up in the report of the
            // last one.
            output.clear();
            // The callbacks carry pointers to this Runner and its asker, so they are set just
            // before the library call and taken back right after it.
            lib->SetProgress(&Runner::OnProgress, this);
            int rc;
            if (o_.mode == Mode::Extract) {
                // Only the first attempt begins a command. Later ones begin a retry under the same
                // number.
                if (retry)
                    asker_.BeginRetry(command);
                else
                    asker_.BeginCommand(command);
                retry = true;
                lib->SetOverwrite(&OverwriteAsker::Callback, &asker_);
                rc = lib->ExtractArchive(archive, folder, {}, &output, password);
                lib->SetOverwrite(nullptr, nullptr);
            } else {
                rc = lib->TestArchive(archive, {}, &output, password);
            }
            lib->SetProgress(nullptr, nullptr);
            bar_.Clear();
            return rc;
        };
        const bool takesPassword = row && row->TakesPassword;
        static const std::string kNone;
        // password_ outlives the loop over the archives: it holds the file's password or the one
        // last typed, so a password typed for one archive is tried first on the next. Kinds that
        // take none get an empty text.
        int rc = run(takesPassword ? password_.Text() : kNone);
        // Encrypted members: the password file's is the only one tried; otherwise the terminal
        // is asked, again after a wrong one, until the user gives up with an empty line.
        bool noTerminal = false;
        for (int asked = 0; takesPassword && o_.passwordFile.empty() &&
                            (rc == ARCHIVER_ENCRYPTED || rc == ARCHIVER_WRONG_PASSWORD) && asked < 3;
             ++asked) {
            // The second argument words the prompt as a repeat, only when a password was refused
            // and not when none had been given.
            const Asked a = AskOnTerminal(archive, rc == ARCHIVER_WRONG_PASSWORD, password_);
            if (a == Asked::NoTerminal) {
                noTerminal = true;
                break;
            }
            if (a == Asked::Cancelled) {
                // Replaces the password error, so the report names the cancellation.
                rc = ARCHIVER_CANCELLED;
                output.clear();
                break;
            }
            // rc keeps its password error, which is then reported as the reason. Three refused
            // passwords end the same way, as the loop allows no fourth prompt.
            if (password_.Empty()) break;
            rc = run(password_.Text());
        }
        // Reported whether or not the extraction succeeded, since files may have been replaced or
        // skipped before a failure.
        const OverwriteCounts counts = asker_.Counts();
        if (o_.mode == Mode::Extract && counts.Any())
            Say("tovra2: " + archive + ": 同じ名前のファイル：" + counts.Text() + "\n");
        if (rc == ARCHIVER_OK) {
            if (o_.mode == Mode::Test) {
                const std::string line = archive + ": 正常です\n";
                std::fwrite(line.data(), 1, line.size(), stdout);
                // Flushed per archive, so each result is out before messages about the next one
                // appear.
                std::fflush(stdout);
            }
            return true;
        }
        std::string reason = ResultReason(rc);
        // The hint is added only when nobody could be asked; after an empty answer the plain
        // reason is enough.
        if (rc == ARCHIVER_ENCRYPTED && takesPassword && noTerminal)
            reason += "。端末がないため尋ねられません（--password-file でファイルから渡せます）";
        Fail(archive, reason, output);
        return false;
    }

    // Refers to the Options in script::Run, which is declared before the Runner and so destroyed
    // after it.
    const Options& o_;
    TArcDll dll_;
    Bar bar_;
    Password password_;
    OverwriteAsker asker_;
    std::string archive_;  // the archive being extracted, for what the questions say
    std::size_t commands_ = 0;
    // Set by AskAbout and read once at the end of Run, so one such skip decides the exit code for
    // the whole command.
    bool skippedUnasked_ = false;
};

}  // namespace

// Written by hand, apart from the code it describes: a new option in Parse or a new page in
// kNameCodePages has to be added here too, whereas the refusal for --names builds its list from
// the table.
std::string HelpText() {
    return "\n"
           "スクリプトから（画面なしで動きます）:\n"
           "  tovra2 --list [--names 文字コード] 書庫\n"
           "      書庫の中身を一行に一つ、タブ区切りで標準出力へ書きます:\n"
           "      格納名、元のサイズ、圧縮後のサイズ、日付と時刻、圧縮方式\n"
           "  tovra2 --extract [--to フォルダ] [--subfolder] [--overwrite | --skip | --keep-both]\n"
           "                  [--password-file ファイル] [--names 文字コード] 書庫...\n"
           "      書庫を解凍します。解凍先は --to のフォルダ、なければ現在のフォルダです。\n"
           "      --subfolder は書庫の名前のフォルダを作ってその中へ解凍します\n"
           "      （書庫の一番上にあるものが一つだけのときは作りません）。\n"
           "      同じ名前のファイルがあるとき、--overwrite は上書きし、--skip は今のファイルを残し、\n"
           "      --keep-both は「名前 (2).拡張子」のように番号を付けて両方残します。どれもなければ\n"
           "      端末で尋ねます。端末がなければ今のファイルを残し、そのファイルを報告して 1 で終わります。\n"
           "  tovra2 --test [--password-file ファイル] [--names 文字コード] 書庫...\n"
           "      すべてのファイルを展開して CRC などを確かめます。何も書き出しません。\n"
           "  --names は、UTF-8 と記録されていないファイル名をその文字コードで読みます:\n"
           "      auto（自動、既定）, CP932 (Shift_JIS), UTF-8, EUC-JP, CP936 (GBK), BIG5,\n"
           "      CP949 (EUC-KR), CP437, CP850, CP1252 (Latin-1), CP866, KOI8-R, CP1251, ISO-8859-2\n"
           "\n"
           "  進み具合は標準エラーが端末のときだけ、そこへ表示します。失敗はその理由とともに\n"
           "  標準エラーへ書きます。終了コードは、すべて成功で 0、失敗があれば 1、\n"
           "  使い方の誤りで 2 です。Ctrl+C で中止します（書きかけのファイルは残りません）。\n"
           "  暗号化されたファイルのパスワードは端末で（入力は表示されません）尋ねるか、\n"
           "  --password-file のファイルの最初の行から読みます。コマンドラインでは受け取りません。\n";
}

// Looks at the first word only, without parsing the rest. Its three words must match those Run
// accepts.
bool Named(int argc, char** argv) {
    if (argc < 2) return false;
    const std::string_view word = argv[1];
    return word == "--list" || word == "--extract" || word == "--test";
}

// An empty result means the first word is none of these commands, and the caller decides what
// happens then; a number is the finished run's exit code.
std::optional<int> Run(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    const std::string_view word = argv[1];
    Options o;
    if (word == "--list")
        o.mode = Mode::List;
    else if (word == "--extract")
        o.mode = Mode::Extract;
    else if (word == "--test")
        o.mode = Mode::Test;
    else
        return std::nullopt;
    const std::string refused = Parse(argc, argv, o);
    // A refused line returns before the signal handlers are installed and before the Runner sets
    // up its libraries.
    if (!refused.empty()) return Usage(refused);
    // Without SA_RESTART, so that a password prompt waiting on the terminal is woken too.
    struct sigaction sa {};
    sa.sa_handler = &OnInterrupt;
    // No further signals are blocked while the handler runs.
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    Runner runner(o);
    return runner.Run();
}

}  // namespace script
