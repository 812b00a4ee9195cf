// Extraction runs through the real libraries into destinations that cannot take the files: a
// full disk, a read-only file system, a path that is a file. With "delete the archive after" on,
// the archive must survive each of them, and no partial file may be left in the destination.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "../archivers/zip/ZipBuilder.h"
#include "Support.h"
#include "support/Files.h"
#include "support/LzhBuilder.h"

namespace fs = std::filesystem;

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// Stored members: a ZIP, and an LZH with level-0 headers.
std::string Zip(const Members& members) {
    std::vector<ziptest::ZEntry> entries;
    for (const auto& [name, data] : members) {
        ziptest::ZEntry e;
        e.name = name;
        e.data = data;
        entries.push_back(e);
    }
    return ziptest::BuildZip(entries);
}
std::string Lzh(const Members& members) { return testsupport::StoredLzhArchive(members); }

// 1 MiB that no small file system takes, then a small member.
Members Contents() {
    std::string big(1 << 20, '\0');
    std::uint32_t x = 99;
    for (char& c : big) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return {{"big.bin", big}, {"ok.txt", "fine\n"}};
}

using Tmpfs = testsupport::TmpfsMount;

// Everything below `root`: relative path -> content ("d" for a folder).
std::map<std::string, std::string> Contents(const std::string& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string rel = it->path().lexically_relative(root).string();
        out[rel] = it->is_directory(ec) ? std::string("d") : FileBytes(it->path().string());
    }
    return out;
}

struct Kind {
    const char* ext;
    const char* lib;
    std::string (*build)(const Members&);
};
const Kind kKinds[] = {{".zip", "UnZip32.so", Zip}, {".lzh", "UnLha32.so", Lzh}};

}  // namespace

class FaultsTest : public QObject {
    Q_OBJECT

    // Extracts `archive` as the only selected row, into `dest` (a fixed folder, no subfolder),
    // with "delete the archive after" on.
    void ExtractInto(Fixture& f, const std::string& archive, const std::string& dest) {
        TOptData o = DefaultOptions();
        o.FolMode = dmFixed;
        o.MakeDir = 0;
        o.DelAfter = 1;
        SetFieldText(o.FixedDir, dest);
        f.WriteSettings(o);
        auto w = f.Make({REAL_LIB_DIR});
        QCOMPARE(int(w->AddArchive(archive)), 1);
        SelectRows(*w, w->LVF, {0});
        w->ExtractButton->click();
    }

    // The archive under test, in its own folder outside every destination.
    std::string Archive(Fixture& f, const Kind& kind) {
        fs::create_directories(f.Root() + "in");
        const std::string archive = f.Root() + "in/a" + kind.ext;
        std::ofstream(archive, std::ios::binary) << kind.build(Contents());
        return archive;
    }

    // Runs `check` once for each kind whose real library is built, each time in a fresh fixture
    // with the archive made and its bytes read. `check` sets `skip` to skip the test instead.
    template <class Check>
    void ForEachBuiltKind(Check check) {
        int done = 0;
        for (const Kind& kind : kKinds) {
            if (RealLibraryFolder(kind.lib).empty()) continue;
            Fixture f;
            const std::string archive = Archive(f, kind);
            const std::string bytes = FileBytes(archive);
            const char* skip = nullptr;
            check(f, kind, archive, bytes, skip);
            if (skip) QSKIP(skip);
            if (QTest::currentTestFailed()) return;
            ++done;
        }
        if (done == 0) QSKIP("the real LZH and ZIP libraries are not built");
    }

private slots:
    void DiskFullKeepsTheArchiveAndLeavesNoPartialFile() {
        ForEachBuiltKind(
            [&](Fixture& f, const Kind&, const std::string& archive, const std::string& bytes, const char*& skip) {
                Tmpfs full(f.Root() + "full", "size=256k", 0);
                if (!full.Mounted()) {
                    skip = "cannot mount a tmpfs here (needs root)";
                    return;
                }
                ExtractInto(f, archive, f.Root() + "full/");
                QCOMPARE(FileBytes(archive), bytes);
                // The member that does not fit leaves nothing, not even a temporary file. Members are
                // written on several threads, so the small one may have met the full disk too: it is
                // there whole or not at all.
                const std::map<std::string, std::string> whole = {{"ok.txt", "fine\n"}};
                const auto contents = Contents(f.Root() + "full");
                QVERIFY(contents.empty() || contents == whole);
            });
    }

    void ReadOnlyDestinationKeepsTheArchive() {
        ForEachBuiltKind(
            [&](Fixture& f, const Kind&, const std::string& archive, const std::string& bytes, const char*& skip) {
                const std::string ro = f.Root() + "ro";
                std::unique_ptr<Tmpfs> mount;
                if (geteuid() == 0) {
                    // Permission bits do not stop root; a read-only file system does.
                    mount = std::make_unique<Tmpfs>(ro, "size=64k", MS_RDONLY);
                    if (!mount->Mounted()) {
                        skip = "cannot mount a read-only tmpfs here";
                        return;
                    }
                } else {
                    fs::create_directories(ro);
                    ::chmod(ro.c_str(), 0555);
                }
                for (const std::string& dest : {ro + "/", ro + "/new/folder/"}) {
                    ExtractInto(f, archive, dest);
                    QCOMPARE(FileBytes(archive), bytes);
                    QVERIFY(Contents(ro).empty());
                }
                if (!mount) ::chmod(ro.c_str(), 0755);
            });
    }

    void DestinationThatIsAFileKeepsBoth() {
        ForEachBuiltKind([&](Fixture& f, const Kind& kind, const std::string& archive, const std::string& bytes,
                             const char*&) {
            const std::string plain = f.File("plain", "a file\n");
            for (const std::string& dest : {plain + "/", plain + "/below/"}) {
                ExtractInto(f, archive, dest);
                QCOMPARE(FileBytes(archive), bytes);
                QCOMPARE(FileBytes(plain), std::string("a file\n"));
            }
            // Nothing else appeared beside them (the program folder keeps its settings).
            for (const auto& [rel, what] : Contents(f.Root()))
                QVERIFY2(
                    rel == "in" || rel == "in/a" + std::string(kind.ext) || rel == "plain" || rel.rfind("prog", 0) == 0,
                    rel.c_str());
        });
    }
};

TOVRA_SUITE(FaultsTest)
#include "test_faults.moc"
