// How long the window's event loop goes without turning while a 1 GiB member is extracted.
//
//   loop_bench LIBDIR [--mib N] [--tick MS]
//
// Builds the real TMain, offscreen, with the libraries of LIBDIR, a program folder of its own and
// settings that send everything to a fixed folder; every question is answered at once (the
// Prompts seam), only the progress dialog is the real one. It writes a ZIP of one deflated member
// of N MiB (default 1024) into the temporary folder, extracts it through the toolbar's command
// and, meanwhile, lets a precise QTimer tick every MS milliseconds (default 5). Prints the
// longest gap between ticks, the 99th percentile, the ticks and the extraction's time. The
// temporary folder (archive and member) is removed at the end.
//
// The archive takes seconds to make: one MiB of word-like text is deflated once with a full
// flush, which leaves nothing that refers back, so the same compressed bytes stand for every MiB
// of the member; the CRC is combined from the one MiB's.
#include <zlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/TovraMain.h"
#include "platform/Desktop.h"
#include "platform/Prompts.h"
#include "settings/OptData.h"

namespace {
// Every answer at once; what the program said is kept for the printout.
class AnsweringPrompts : public QtPrompts {
public:
    std::string said;
    MsgResult Message(QWidget*, const std::string& text, const std::string&, MsgIcon, MsgButtons buttons) override {
        said += "message: " + text + "\n";
        return buttons == MsgButtons::Ok || buttons == MsgButtons::OkCancel ? MsgResult::Ok : MsgResult::Yes;
    }
    std::string BrowseFolder(QWidget*, const std::string&, const std::string&) override { return {}; }
    void Inform(QWidget*, const std::string& text, const std::string&, MsgIcon) override {
        said += "notice: " + text + "\n";
    }
    void Report(QWidget*, const std::string&, const std::string& lead, const std::string& body) override {
        said += "report: " + lead + "\n" + body + "\n";
    }
};

class NoDesktop : public Desktop {
public:
    bool OpenFileManager(const std::string&) override { return true; }
    void ShowHelp(const std::string&, const std::string&) override {}
};

void Put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, std::uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// One MiB of lines of words and numbers: deflate gets it to about a third, not to nothing.
std::string TextBlock() {
    static const char* words[] = {"archive", "member",   "folder", "window", "extract", "progress", "dialog",
                                  "library", "callback", "header", "table",  "buffer",  "cancel",   "report",
                                  "トヴラ",  "解凍",     "書庫",   "進行",   "中止",    "報告"};
    std::string s;
    s.reserve(1 << 20);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    while (s.size() < (1u << 20)) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        s += words[x % 20];
        s += (x >> 8) % 7 == 0 ? '\n' : ' ';
        if ((x >> 16) % 5 == 0) s += std::to_string((x >> 24) % 100000) + ' ';
    }
    s.resize(1 << 20);
    return s;
}

// Writes a ZIP holding `name`: `mib` copies of TextBlock, deflated. False on a write error.
bool WriteArchive(const std::string& path, const std::string& name, unsigned mib) {
    const std::string block = TextBlock();
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    std::string packed(deflateBound(&z, block.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    z.avail_in = static_cast<uInt>(block.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    deflate(&z, Z_FULL_FLUSH);
    packed.resize(packed.size() - z.avail_out);
    char tail[16];
    z.next_out = reinterpret_cast<Bytef*>(tail);
    z.avail_out = sizeof tail;
    deflate(&z, Z_FINISH);  // an empty last block
    const std::string last(tail, sizeof tail - z.avail_out);
    deflateEnd(&z);

    const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
    uLong crc = 0;
    for (unsigned i = 0; i < mib; ++i) crc = crc32_combine(crc, blockCrc, static_cast<z_off_t>(block.size()));
    const std::uint64_t size = std::uint64_t(mib) << 20;
    const std::uint64_t packedSize = std::uint64_t(packed.size()) * mib + last.size();
    if (size > 0xFFFFFFFEull || packedSize > 0xFFFFFFFEull) return false;  // no ZIP64 here

    std::string local;
    Put32(local, 0x04034b50);
    Put16(local, 20);
    Put16(local, 0x0800);  // the name is UTF-8
    Put16(local, 8);
    Put16(local, 0x6000);                      // 12:00
    Put16(local, (46 << 9) | (12 << 5) | 16);  // 2026-12-16
    Put32(local, static_cast<std::uint32_t>(crc));
    Put32(local, static_cast<std::uint32_t>(packedSize));
    Put32(local, static_cast<std::uint32_t>(size));
    Put16(local, static_cast<unsigned>(name.size()));
    Put16(local, 0);
    std::string central;
    Put32(central, 0x02014b50);
    Put16(central, (3 << 8) | 20);
    central += local.substr(4, 26);
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, 0100644u << 16);
    Put32(central, 0);  // local header at 0
    central += name;
    local += name;
    const std::uint64_t centralAt = local.size() + packedSize;
    std::string end;
    Put32(end, 0x06054b50);
    Put32(end, 0);
    Put16(end, 1);
    Put16(end, 1);
    Put32(end, static_cast<std::uint32_t>(central.size()));
    Put32(end, static_cast<std::uint32_t>(centralAt));
    Put16(end, 0);

    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(local.data(), 1, local.size(), f) == local.size();
    for (unsigned i = 0; ok && i < mib; ++i) ok = std::fwrite(packed.data(), 1, packed.size(), f) == packed.size();
    ok = ok && std::fwrite(last.data(), 1, last.size(), f) == last.size();
    ok = ok && std::fwrite(central.data(), 1, central.size(), f) == central.size();
    ok = ok && std::fwrite(end.data(), 1, end.size(), f) == end.size();
    return std::fclose(f) == 0 && ok;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size())));
    return v[k];
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: loop_bench LIBDIR [--mib N] [--tick MS]\n");
        return 2;
    }
    const std::string libDir = argv[1];
    unsigned mib = 1024;
    int tick = 5;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mib") == 0)
            mib = static_cast<unsigned>(std::max(1, std::atoi(argv[i + 1])));
        else if (std::strcmp(argv[i], "--tick") == 0)
            tick = std::max(1, std::atoi(argv[i + 1]));
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    QTemporaryDir work;
    if (!work.isValid()) return 1;
    const std::string root = work.path().toStdString() + "/";
    const std::string program = root + "prog/", out = root + "out/", archive = root + "big.zip";
    std::filesystem::create_directories(program);
    TOptData o = DefaultOptions();
    o.FolMode = dmFixed;
    SetFieldText(o.FixedDir, out);
    SaveOptions(o, program);

    QElapsedTimer made;
    made.start();
    if (!WriteArchive(archive, "big.txt", mib)) {
        std::fprintf(stderr, "could not write %s\n", archive.c_str());
        return 1;
    }
    std::printf("archive: %u MiB member, %.1f MB on disk, made in %.1f s\n", mib,
                static_cast<double>(std::filesystem::file_size(archive)) / 1e6, made.elapsed() / 1000.0);

    AnsweringPrompts prompts;
    NoDesktop desktop;
    TMain w(program, {libDir}, prompts, desktop, {"Tovra2"});
    w.resize(800, 600);
    w.show();
    QApplication::processEvents();
    w.Dispatch({archive});
    w.LVF->ClearSelection();
    w.LVF->SetSelected(0, true);
    w.LVMouseUp(w.LVF);
    QApplication::processEvents();

    // The ticks are taken from the loop that runs during the work (the run's own); the gap from
    // the command's start to the first tick and from the last tick to its return count as well.
    QElapsedTimer clock;
    std::vector<qint64> ticks;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(tick);
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks.push_back(clock.nsecsElapsed()); });
    clock.start();
    timer.start();
    const qint64 start = clock.nsecsElapsed();
    w.RunExtraction();
    const qint64 end = clock.nsecsElapsed();
    timer.stop();

    std::vector<double> gaps;
    qint64 previous = start;
    for (qint64 t : ticks) {
        gaps.push_back(static_cast<double>(t - previous) / 1e6);
        previous = t;
    }
    gaps.push_back(static_cast<double>(end - previous) / 1e6);
    const double longest = *std::max_element(gaps.begin(), gaps.end());
    const auto over = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 50.0; });

    std::error_code ec;
    const auto written = std::filesystem::file_size(out + "big.txt", ec);
    std::printf("extraction: %.2f s, member written %s (%llu bytes)\n", static_cast<double>(end - start) / 1e9,
                ec ? "no" : "yes", ec ? 0ull : static_cast<unsigned long long>(written));
    std::printf(
        "event loop: %zu ticks of %d ms, longest gap %.1f ms, p99 %.1f ms, median %.1f ms, gaps over 50 ms: %lld\n",
        ticks.size(), tick, longest, Percentile(gaps, 99), Percentile(gaps, 50), static_cast<long long>(over));
    std::printf("%s", prompts.said.c_str());
    const bool whole = !ec && written == (std::uint64_t(mib) << 20);
    return whole ? 0 : 1;
}
