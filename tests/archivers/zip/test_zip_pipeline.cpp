// A large member decoded on one thread and checked and written on another gives the same files,
// result and reason as one thread doing everything: whole members, damaged ones, a full disk and
// a file-size limit. Each extraction runs in a child process, so the limit stays there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Pipeline.h"
#include "SafeWriter.h"
#include "ZipBuilder.h"
#include "ZipReader.h"
#include "support/Files.h"

using namespace ziptest;

namespace {

std::unique_ptr<arc::Reader> Create() { return std::make_unique<zip::Reader>(); }
const arc::Format kFormat{.kind = "ZIP", .create = &Create, .printWord = "-p", .extractWord = "-x", .decrypts = true};

const std::string kSmall = "small and fine\n";

// Half text, half noise, in 4 KiB stretches: deflate has work to do and the member spans
// several of the pipeline's buffers.
std::string BigData() {
    std::string s;
    s.reserve(arc::kPipelineMinSize + (3u << 20));
    std::uint32_t x = 2024;
    while (s.size() < arc::kPipelineMinSize + (3u << 20) + 12345) {
        for (int k = 0; k < 4096; ++k) {
            x = x * 1103515245u + 12345u;
            s += (s.size() / 4096) % 2 ? static_cast<char>(x >> 24) : "pipeline text\n"[k % 14];
        }
    }
    s.resize(arc::kPipelineMinSize + (3u << 20) + 12345);
    return s;
}

struct Outcome {
    bool finished = false;
    int rc = -1;
    std::string text;
    std::uint64_t pipelines = 0;  // writing threads started during the extraction
};

// Extracts everything in a child process on `threads` threads, optionally under a file-size limit.
Outcome Extract(const std::string& archive, const std::string& dest, unsigned threads, rlim_t fileLimit) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        alarm(60);
        if (fileLimit) {
            signal(SIGXFSZ, SIG_IGN);
            const struct rlimit rl = {fileLimit, fileLimit};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        arc::SetExtractThreads(threads);
        const std::uint64_t before = arc::PipelinedSink::Started();
        char out[1024];
        const std::string line = "-x \"" + archive + "\" \"" + dest + "/\"";
        const int rc = arc::RunCommand(kFormat, line.c_str(), out, sizeof out);
        const std::string msg =
            std::to_string(rc) + " " + std::to_string(arc::PipelinedSink::Started() - before) + "\n" + out;
        ssize_t ignored = write(fds[1], msg.data(), msg.size());
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    std::string msg;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) msg.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome r;
    const std::size_t nl = msg.find('\n');
    if (!WIFEXITED(status) || nl == std::string::npos) return r;
    r.finished = true;
    r.rc = std::stoi(msg.substr(0, msg.find(' ')));
    r.pipelines = std::stoull(msg.substr(msg.find(' ') + 1, nl));
    r.text = msg.substr(nl + 1);
    return r;
}

using testsupport::TmpfsMount;

TEST(ZipPipeline, LargeMemberGivesTheSameOutcomeOnTwoThreadsAsOnOne) {
    const std::string data = BigData();
    const std::string deflated = RawDeflate(data);
    const auto size = static_cast<std::uint32_t>(data.size());
    enum class Dest { Plain, FullDisk, FileLimit };
    struct Case {
        const char* name;
        ZEntry big;
        Dest dest;
        int rc;
        const char* reason;  // part of the reason text
    };
    const Case cases[] = {
        {"deflated", {.name = "big.bin", .data = data, .method = 8}, Dest::Plain, arc::kOk, ""},
        {"stored", {.name = "big.bin", .data = data, .method = 0}, Dest::Plain, arc::kOk, ""},
        {"CRC wrong",
         {.name = "big.bin", .data = data, .method = 8, .crc = Crc(data) ^ 0x100},
         Dest::Plain,
         arc::kErrData,
         "big.bin: CRC が一致しません"},
        {"stream cut half-way",
         {.name = "big.bin", .data = data, .method = 8, .rawPacked = deflated.substr(0, deflated.size() / 2)},
         Dest::Plain,
         arc::kErrData,
         "big.bin: 圧縮データが途中で終わっています"},
        {"more data than declared",
         {.name = "big.bin", .data = data, .method = 8, .size = size - 70000},
         Dest::Plain,
         arc::kErrData,
         "big.bin: データが記録されたサイズより長くなっています"},
        {"disk full",
         {.name = "big.bin", .data = data, .method = 8},
         Dest::FullDisk,
         arc::kErrWrite,
         "big.bin: 書き込めません：空き容量が足りません（No space left on device）"},
        {"file size limit",
         {.name = "big.bin", .data = data, .method = 8},
         Dest::FileLimit,
         arc::kErrWrite,
         "big.bin: 書き込めません：ファイルが大きすぎます（File too large）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir t;
        const std::string archive = t / "a.zip";
        // The large member last: a batch's last member is the one that may take the second core.
        std::ofstream(archive, std::ios::binary) << BuildZip({{.name = "ok.txt", .data = kSmall}, c.big});
        std::string root = t.Path();
        std::unique_ptr<TmpfsMount> mount;
        if (c.dest == Dest::FullDisk) {
            root = t / "small";
            mount = std::make_unique<TmpfsMount>(root, "size=3m");
            if (!mount->Mounted()) {
                std::cout << "cannot mount a tmpfs here; the full-disk case is left out\n";
                continue;
            }
        }
        const rlim_t limit = c.dest == Dest::FileLimit ? (2u << 20) : 0;
        const Outcome one = Extract(archive, root + "/one", 1, limit);
        const Outcome two = Extract(archive, root + "/two", 2, limit);
        ASSERT_TRUE(one.finished && two.finished);
        EXPECT_EQ(one.pipelines, 0u);
        EXPECT_EQ(two.pipelines, 1u);
        EXPECT_EQ(two.rc, c.rc) << two.text;
        EXPECT_EQ(two.rc, one.rc);
        EXPECT_EQ(two.text, one.text);
        EXPECT_NE(two.text.find(c.reason), std::string::npos) << two.text;
        // Only whole, checked files, under their own names; no temporary left behind.
        const std::vector<std::string> expected =
            c.rc == arc::kOk ? std::vector<std::string>{"big.bin", "ok.txt"} : std::vector<std::string>{"ok.txt"};
        EXPECT_EQ(testsupport::Tree(root + "/one"), expected);
        EXPECT_EQ(testsupport::Tree(root + "/two"), expected);
        EXPECT_EQ(testsupport::ReadFile(root + "/two/ok.txt"), kSmall);
        if (c.rc == arc::kOk) {
            EXPECT_TRUE(testsupport::ReadFile(root + "/two/big.bin") == data);
        }
    }
}

}  // namespace
