// Times the main window, offscreen, the way a user meets it.
//
//   gui_bench LIBDIR list ARCHIVE [--runs N] [--sort] [--peers] [--peer "COMMAND ..."]...
//     Builds the real TMain with the libraries of LIBDIR, adds ARCHIVE to the archive list, then
//     times choosing it in the drop-down list: the contents listed, the status bar updated and the
//     window painted. Prints the median over N runs (default 5), the rows, and the memory the
//     listing took: resident size after minus before, and the peak minus before (the peak is
//     reset just before the first listing), each divided by the rows.
//     --peers adds the usual listing tools for the archive's kind that are installed; --peer adds
//     one command line (blank-separated, the archive appended). Peers run in alternation with ours
//     and their medians are printed with the ratio of ours to the fastest.
//     --sort then clicks each column header of the contents list in turn, as a user sorts, twice
//     per column so that both directions are timed (the header click alternates them). Each
//     click is timed to the repainted list; one line per column gives the slower direction, one
//     line the slowest column:
//       gui-sort ARCHIVE column C: X ms (ascending A ms, descending D ms), N rows
//       gui-sort ARCHIVE: X ms slowest (column C), N rows
//
//   gui_bench LIBDIR sortrows [N]
//     Fills the contents list with N rows made here (default 1,000,000; distinct names, sizes from
//     1 byte to 100 GB) and times the header clicks as --sort does.
//
//   gui_bench BINDIR startup [--runs N]
//     Starts BINDIR/Tovra2 with TOVRA2_BENCH_SHOWN set, which makes the program write "shown" on
//     its standard output at its first paint and quit; times program start to that line. Without
//     a display the program draws offscreen; under xvfb-run it draws on the X server.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/ListRow.h"
#include "app/TovraMain.h"
#include "archive/TEntryRow.h"
#include "platform/Desktop.h"
#include "platform/Heap.h"
#include "platform/Prompts.h"

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

// Resets the peak resident size the kernel reports as VmHWM.
void ResetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

std::vector<std::string> Split(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool OnPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::istringstream in(path ? path : "");
    for (std::string dir; std::getline(in, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
    return false;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The listing tools a user might pick for the archive's kind.
std::vector<std::string> DefaultPeers(const std::string& archive) {
    const std::string ext = Lower(archive.substr(archive.rfind('.') + 1));
    std::vector<std::string> peers;
    if (ext == "zip")
        peers = {"bsdtar -tvf", "7zz l", "unzip -l", "lsar"};
    else if (ext == "lzh")
        peers = {"bsdtar -tvf", "7zz l", "lhasa l", "lsar"};
    else if (ext == "cab")
        peers = {"bsdtar -tvf", "7zz l", "cabextract -l", "lsar"};
    else if (ext == "arj")
        peers = {"7zz l", "arj l", "lsar"};
    std::vector<std::string> present;
    for (const std::string& p : peers)
        if (OnPath(Split(p).front())) present.push_back(p);
    return present;
}

// Runs `argv` with its output discarded; milliseconds from spawn to exit, or -1.
double TimeCommand(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return Ms(start, Clock::now());
}

// Clicks every column header of the listed contents twice (ascending, then descending) and prints
// each column's slower sort and the slowest of all.
void SortBench(TMain& w, const std::string& archive) {
    const int rows = w.LVL->RowCount();
    double slowest = 0.0;
    int slowestColumn = 0;
    TMain::SortToggle = 0;  // the next click sorts ascending
    for (int column = 0; column < w.LVL->ColumnCount(); ++column) {
        double ms[2] = {0.0, 0.0};
        for (double& t : ms) {
            const auto start = Clock::now();
            w.LVColumnClick(w.LVL, column);
            w.LVL->viewport()->repaint();
            QApplication::processEvents();
            t = Ms(start, Clock::now());
        }
        const double worse = std::max(ms[0], ms[1]);
        std::printf("gui-sort %s column %d: %.1f ms (ascending %.1f ms, descending %.1f ms), %d rows\n",
                    archive.c_str(), column, worse, ms[0], ms[1], rows);
        if (worse > slowest) {
            slowest = worse;
            slowestColumn = column;
        }
    }
    std::printf("gui-sort %s: %.1f ms slowest (column %d), %d rows\n", archive.c_str(), slowest, slowestColumn, rows);
}

// The main window as the program shows it, 800 by 600, with a program folder of its own.
struct ShownWindow {
    explicit ShownWindow(const std::string& libDir)
        : main(program.path().toStdString() + "/", {libDir}, prompts, desktop, {"Tovra2"}) {
        main.resize(800, 600);
        main.show();
    }
    QTemporaryDir program;
    QtPrompts prompts;
    QtDesktop desktop;
    TMain main;
};

int ListBench(const std::string& libDir, const std::string& archive, int runs, bool sort,
              std::vector<std::string> peers) {
    ShownWindow shown(libDir);
    TMain& w = shown.main;
    QApplication::processEvents();
    // As the program does once its window is shown.
    Heap::UseLargePages();
    if (w.AddArchive(archive) != 1) {
        std::fprintf(stderr, "not listed: %s\n", archive.c_str());
        return 1;
    }
    w.UpdateStatus();
    QApplication::processEvents();

    std::vector<double> ours;
    std::vector<std::vector<double>> theirs(peers.size());
    long rssBefore = 0, rssAfter = 0, peak = 0;
    int rows = 0;
    for (int run = 0; run < runs; ++run) {
        // Back to the archive list between runs, as a user would go.
        w.CB->setCurrentIndex(0);
        w.CBChange();
        QApplication::processEvents();
        if (run == 0) {
            // The first listing is measured against a window that never listed anything.
            w.LVL->Clear();
            QApplication::processEvents();
            rssBefore = StatusKiB("VmRSS");
            ResetPeak();
        }
        const auto start = Clock::now();
        w.CB->setCurrentIndex(1);
        w.CBChange();
        w.LVL->viewport()->repaint();
        w.SB->repaint();
        QApplication::processEvents();
        ours.push_back(Ms(start, Clock::now()));
        if (run == 0) {
            rssAfter = StatusKiB("VmRSS");
            peak = StatusKiB("VmHWM");
            rows = w.LVL->RowCount();
        }
        for (std::size_t p = 0; p < peers.size(); ++p) {
            std::vector<std::string> args = Split(peers[p]);
            args.push_back(archive);
            theirs[p].push_back(TimeCommand(args));
        }
    }
    const double m = Median(ours);
    std::printf("gui-list %s: %.1f ms median of %d, %d rows, status \"%s\"\n", archive.c_str(), m, runs, rows,
                w.PanelText(0).c_str());
    if (rows > 0)
        std::printf("memory: rss +%ld KiB (%.0f B/row), peak +%ld KiB (%.0f B/row)\n", rssAfter - rssBefore,
                    (rssAfter - rssBefore) * 1024.0 / rows, peak - rssBefore, (peak - rssBefore) * 1024.0 / rows);
    double fastest = 0.0;
    std::string fastestName;
    for (std::size_t p = 0; p < peers.size(); ++p) {
        const double t = Median(theirs[p]);
        std::printf("peer %-16s %.1f ms\n", peers[p].c_str(), t);
        if (t > 0 && (fastestName.empty() || t < fastest)) {
            fastest = t;
            fastestName = peers[p];
        }
    }
    if (!fastestName.empty()) std::printf("ratio %.2f (against %s)\n", m / fastest, fastestName.c_str());
    if (sort && rows > 0) SortBench(w, archive);
    return rows > 0 ? 0 : 1;
}

// A contents list of `count` rows made here (fixed seed): distinct names, original and compressed
// sizes spread over five orders of magnitude and past 32 bits, a few dates and attributes, as a
// large real archive has them; then the header clicks of SortBench.
int SortRowsBench(const std::string& libDir, int count) {
    ShownWindow shown(libDir);
    TMain& w = shown.main;
    std::uint64_t x = 88172645463325252ull;
    const auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    std::vector<ListRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TEntryRow e;
        e.Name = "f" + std::to_string(next() % 10000000);
        e.Ext = i % 3 == 0 ? "txt" : i % 3 == 1 ? "jpg" : "dat";
        e.FullName = e.Name + "." + e.Ext;
        const int digits = 1 + static_cast<int>(next() % 11);
        std::int64_t size = 1;
        for (int d = 1; d < digits; ++d) size *= 10;
        e.OrgSize = size + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(size * 9));
        e.CompSize = e.OrgSize / 2 + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(e.OrgSize / 2 + 1));
        e.RatioPermille = static_cast<std::uint16_t>(next() % 1001);
        e.Year = 2020 + static_cast<int>(next() % 5);
        e.Month = 1 + static_cast<int>(next() % 12);
        e.Day = 1 + static_cast<int>(next() % 28);
        e.Attr = "A";
        rows.push_back(ContentsRow(e));
    }
    w.LVL->AppendRows(std::move(rows));
    w.CB->addItem(QStringLiteral("synthetic"));
    w.CB->setCurrentIndex(1);
    w.LVF->hide();
    QApplication::processEvents();
    SortBench(w, "synthetic-" + std::to_string(count));
    return 0;
}

// Milliseconds from spawning the program to its "shown" line, or -1.
double TimeStartup(const std::string& program) {
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.emplace_back("TOVRA2_BENCH_SHOWN=1");
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        env.emplace_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    const int err = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (err != 0) {
        close(out[0]);
        return -1;
    }
    std::string got;
    double ms = -1;
    char buf[256];
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
        if (got.find("shown") != std::string::npos) {
            ms = Ms(start, Clock::now());
            break;
        }
    }
    close(out[0]);
    if (ms < 0) kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return ms;
}

int StartupBench(const std::string& binDir, int runs) {
    const std::string program = binDir + "/Tovra2";
    std::vector<double> times;
    TimeStartup(program);  // warm the file cache
    for (int i = 0; i < runs; ++i) {
        const double t = TimeStartup(program);
        if (t < 0) {
            std::fprintf(stderr, "%s never said it was shown\n", program.c_str());
            return 1;
        }
        times.push_back(t);
    }
    std::printf("startup %s: %.1f ms median of %d (min %.1f, max %.1f)\n", program.c_str(), Median(times), runs,
                *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()));
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: gui_bench LIBDIR list ARCHIVE [--runs N] [--sort] [--peers] [--peer CMD]...\n"
                     "       gui_bench BINDIR startup [--runs N]\n"
                     "       gui_bench LIBDIR sortrows [N]\n");
        return 2;
    }
    const std::string dir = argv[1], op = argv[2];
    int runs = 5;
    bool peers = false, sort = false;
    std::vector<std::string> extra;
    std::string archive;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--peers")
            peers = true;
        else if (a == "--sort")
            sort = true;
        else if (a == "--peer" && i + 1 < argc)
            extra.push_back(argv[++i]);
        else
            archive = a;
    }
    if (op == "startup") return StartupBench(dir, runs);
    if (op == "sortrows") {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QApplication app(argc, argv);
        return SortRowsBench(dir, archive.empty() ? 1000000 : std::max(1, std::atoi(archive.c_str())));
    }
    if (op != "list" || archive.empty()) return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    std::vector<std::string> all = peers ? DefaultPeers(archive) : std::vector<std::string>();
    all.insert(all.end(), extra.begin(), extra.end());
    return ListBench(dir, archive, runs, sort, all);
}
