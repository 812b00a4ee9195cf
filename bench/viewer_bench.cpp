// Times the viewer window, offscreen, on one member text made here.
//
//   viewer_bench longline [--chars N] [--fill words|letters|kana] [--runs R] [--resizes K]
//     A member of one line of N characters (default 640,000: the most the print buffer holds), no
//     line break: ASCII words with a blank every eight characters (words), letters without a blank
//     (letters: no place to break but anywhere), or kana (UTF-8). Times, for each of R runs
//     (default 3): the window opened (shown and painted once), then K resizes (default 5) between
//     581 and 900 pixels wide, each to the repainted window. Prints the median of the opens and
//     of the resizes, and the slowest resize.
//
//   viewer_bench utf8 [--bytes N] [--runs R]
//     A Japanese UTF-8 text of N bytes (default 1,000,000) with lines of 40 characters, cut to the
//     print buffer as a library hands it over (639,999 bytes, result 12): times the window opened,
//     and says which encoding it read the text in.
//
// The member is handed to the window as the print command's answer, so the times are the window's
// alone: decoding, laying out and painting, no library.
#include <QApplication>
#include <QPlainTextEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/TArcDll.h"
#include "platform/Prompts.h"
#include "viewer/TovraDisp.h"

namespace {
using Clock = std::chrono::steady_clock;

// Ten kana of three UTF-8 bytes each.
constexpr const char* kKana = "あいうえおかきくけこ";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Lets the window lay out and paint what it has been asked to.
void Settle(QWidget& w) {
    QCoreApplication::processEvents();
    w.repaint();
    QCoreApplication::processEvents();
}

long Arg(int argc, char** argv, const char* name, long fallback) {
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atol(argv[i + 1]);
    return fallback;
}

std::string Word(int argc, char** argv, const char* name, const char* fallback) {
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return fallback;
}

TDisp* Open(const TArcDll::KindLibrary& none, Prompts& prompts, const std::string& text, int result) {
    TArcDll::Printed printed;
    printed.Text = text;
    printed.Result = result;
    auto* v = new TDisp(none, "/bench/a.lzh", "a.txt", prompts, nullptr, std::move(printed));
    v->show();
    Settle(*v);
    return v;
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    const int runs = static_cast<int>(Arg(argc, argv, "--runs", 3));
    const TArcDll::KindLibrary none;
    QtPrompts prompts;  // never asked: the bench opens no dialog
    if (mode == "longline") {
        const long chars = Arg(argc, argv, "--chars", 640000);
        const int resizes = static_cast<int>(Arg(argc, argv, "--resizes", 5));
        const std::string fill = Word(argc, argv, "--fill", "words");
        std::string text;
        text.reserve(static_cast<std::size_t>(chars) * 3);
        for (long i = 0; i < chars; ++i) {
            if (fill == "kana")
                text.append(kKana + 3 * (i % 10), 3);
            else if (fill == "letters")
                text += static_cast<char>('a' + i % 26);
            else
                text += i % 8 == 7 ? ' ' : static_cast<char>('a' + i % 26);
        }
        std::vector<double> opens, sizes;
        double slowest = 0;
        for (int r = 0; r < runs; ++r) {
            const auto t0 = Clock::now();
            TDisp* v = Open(none, prompts, text, 0);
            opens.push_back(Ms(Clock::now() - t0));
            for (int k = 0; k < resizes; ++k) {
                const auto t1 = Clock::now();
                v->resize(k % 2 ? 581 : 900, 380);
                Settle(*v);
                const double ms = Ms(Clock::now() - t1);
                sizes.push_back(ms);
                slowest = std::max(slowest, ms);
            }
            delete v;
        }
        std::printf("viewer-longline %ld chars: open %.0f ms, resize %.0f ms (slowest %.0f ms), %d runs\n", chars,
                    Median(opens), Median(sizes), slowest, runs);
        return 0;
    }
    if (mode == "utf8") {
        const long bytes = Arg(argc, argv, "--bytes", 1000000);
        const std::string line = "行目の日本語テキストです。表示を確かめるための文章を並べます。あいうえおかきくけ\n";
        std::string text = "#";  // so that the cut falls inside a character
        while (static_cast<long>(text.size()) < bytes) text += std::to_string(text.size() / line.size() + 1) + line;
        text.resize(std::min<std::size_t>(text.size(), TArcDll::kPrintLimit - 1));
        std::vector<double> opens;
        TextEncoding read = TextEncoding::Auto;
        for (int r = 0; r < runs; ++r) {
            const auto t0 = Clock::now();
            TDisp* v = Open(none, prompts, text, ARCHIVER_BUFFER_TOO_SMALL);
            opens.push_back(Ms(Clock::now() - t0));
            read = v->ShownEncoding();
            delete v;
        }
        const char* names[] = {"auto", "Shift_JIS", "EUC-JP", "JIS", "UTF-8", "UTF-16"};
        std::printf("viewer-utf8 %zu bytes: open %.0f ms, read as %s, %d runs\n", text.size(), Median(opens),
                    names[static_cast<int>(read)], runs);
        return 0;
    }
    std::fprintf(stderr, "usage: viewer_bench longline [--chars N] [--runs R] [--resizes K] | utf8 [--bytes N]\n");
    return 2;
}
