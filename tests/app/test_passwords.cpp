// Passwords: an extraction or a view that a ZIP or ARJ library ends with "password needed" (7) or
// "wrong password" (15) asks for one, runs again with it as the "-p" switch, and keeps a password
// that opened the archive for the window's later runs. No password text ever reaches what the
// user is shown; other kinds' 7 stays a plain failure.
#include <QPlainTextEdit>
#include <filesystem>

#include "Support.h"
#include "viewer/TovraDisp.h"

namespace fs = std::filesystem;

namespace {
// Quotes and a blank inside, so the switch must be quoted as any text is.
const std::string kPassword = "Zq\"7 pw";
const std::string kSwitch = "-p\"Zq\"\"7 pw\"";

TOptData Current() {
    TOptData o = DefaultOptions();
    o.FolMode = dmCurrent;
    return o;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Everything the fake dialogs were given to show: no password may be in any of it.
std::string Shown(const FakePrompts& p) {
    std::string all;
    for (const auto* list : {&p.told, &p.reports, &p.asked, &p.progress})
        for (const std::string& s : *list) all += s + "\n";
    return all;
}

struct Kind {
    const char* archive;
    const char* lib;
    const char* entry;
};
constexpr Kind kZip{"a.zip", "UnZip32.so", "UnZip"};
constexpr Kind kArj{"a.arj", "UnArj32j.so", "Unarj"};

// A window extracting into the archive's folder, the archive of kind `k` listed and selected, the
// library asking for kPassword.
struct Scene {
    explicit Scene(const Kind& k) {
        f.WriteSettings(Current());
        w = f.Make();
        a = f.File(k.archive);
        lib = std::make_unique<FakeArc>(FAKE_DIR, k.lib);
        w->AddArchive(a);
        SelectRows(*w, w->LVF, {0});
        lib->Set("password", kPassword);
    }
    // The archive's contents shown, holding only `member`, and it selected.
    void ShowMember(const std::string& member) {
        lib->Add(MakeEntry({member}));
        ShowItem(*w, 1);
        SelectRows(*w, w->LVL, {0});
    }
    Fixture f;
    std::unique_ptr<TMain> w;
    std::string a;
    std::unique_ptr<FakeArc> lib;
};

int WithSwitch(const std::vector<std::string>& commands) {
    int n = 0;
    for (const std::string& c : commands) n += Has(c, kSwitch) ? 1 : 0;
    return n;
}
}  // namespace

class PasswordTest : public QObject {
    Q_OBJECT
private slots:
    void TheRightAnswerRunsTheArchiveAgainWithIt() {
        for (const Kind& k : {kZip, kArj}) {
            Scene s(k);
            auto& [f, w, a, libptr] = s;
            FakeArc& lib = *libptr;
            f.prompts.passwordAnswers = {kPassword};
            w->RunExtraction();
            QCOMPARE(f.prompts.asked, std::vector<std::string>{std::string("password|") + k.archive});
            const std::vector<std::string> commands = lib.Commands(k.entry);
            QCOMPARE(commands.size(), std::size_t(2));
            QVERIFY2(!Has(commands[0], " -p"), commands[0].c_str());
            // The same extraction, the switch added: the destination and the archive unchanged.
            QVERIFY2(Has(commands[1], commands[0]) && Has(commands[1], kSwitch), commands[1].c_str());
            // The second try opened it: everything came out, and that is all the user hears.
            QVERIFY(f.prompts.reports.empty());
            QCOMPARE(f.prompts.told.size(), std::size_t(1));
            QVERIFY(Has(f.prompts.told[0], "【解凍完了】"));
            QVERIFY2(!Has(Shown(f.prompts), " pw"), Shown(f.prompts).c_str());
        }
    }

    void AWrongAnswerAsksAgainSayingSo() {
        Scene s(kZip);
        auto& [f, w, a, zipptr] = s;
        FakeArc& zip = *zipptr;
        f.prompts.passwordAnswers = {std::string("bad pw"), kPassword};
        w->RunExtraction();
        QCOMPARE(f.prompts.asked, (std::vector<std::string>{"password|a.zip", "password|a.zip|wrong"}));
        const std::vector<std::string> commands = zip.Commands("UnZip");
        QCOMPARE(commands.size(), std::size_t(3));
        QVERIFY(Has(commands[1], "-p\"bad pw\""));
        QVERIFY(Has(commands[2], kSwitch));
        QVERIFY(f.prompts.reports.empty());
        QVERIFY2(!Has(Shown(f.prompts), " pw"), Shown(f.prompts).c_str());
    }

    void CancelLeavesTheMembersOutAsAFailure() {
        // Cancelled at once, and cancelled after a wrong password: either way the report tells
        // the library's own reason, and nothing else runs.
        for (const bool wrongFirst : {false, true}) {
            Scene s(kZip);
            auto& [f, w, a, zipptr] = s;
            FakeArc& zip = *zipptr;
            if (wrongFirst) f.prompts.passwordAnswers.push_back(std::string("bad pw"));
            f.prompts.passwordAnswers.push_back(std::nullopt);
            w->RunExtraction();
            QCOMPARE(f.prompts.asked.size(), std::size_t(wrongFirst ? 2 : 1));
            QCOMPARE(zip.Commands("UnZip").size(), std::size_t(wrongFirst ? 2 : 1));
            QCOMPARE(f.prompts.reports.size(), std::size_t(1));
            const std::string& report = f.prompts.reports[0];
            QVERIFY2(Has(report, "【失敗】" + a), report.c_str());
            QVERIFY2(Has(report, wrongFirst ? "secret.txt: パスワードが違います"
                                            : "secret.txt: 暗号化されています（パスワードが必要です）"),
                     report.c_str());
            QVERIFY(f.prompts.told.empty());
            QVERIFY2(!Has(Shown(f.prompts), " pw"), Shown(f.prompts).c_str());
        }
    }

    void TheKeptPasswordOpensLaterRunsWithoutAsking() {
        Scene s(kZip);
        auto& [f, w, a, zipptr] = s;
        FakeArc& zip = *zipptr;
        zip.Add(MakeEntry({"m.txt"}));
        zip.Set("output", "the plain text");
        f.prompts.passwordAnswers = {kPassword};
        w->RunExtraction();
        QCOMPARE(f.prompts.asked.size(), std::size_t(1));
        // Extracted again, and a member viewed: the kept password goes with the first try.
        SelectRows(*w, w->LVF, {0});
        w->RunExtraction();
        ShowItem(*w, 1);
        SelectRows(*w, w->LVL, {0});
        w->LVDblClick(w->LVL);
        QCOMPARE(f.prompts.asked.size(), std::size_t(1));
        const std::vector<std::string> commands = zip.Commands("UnZip");
        QCOMPARE(commands.size(), std::size_t(4));
        QCOMPARE(WithSwitch(commands), 3);
        QVERIFY(commands[3].starts_with("-p \"" + a + "\" \"m.txt\""));
        TDisp* viewer = w->findChild<TDisp*>();
        QVERIFY(viewer);
        QCOMPARE(Text(viewer->Memo->toPlainText()), std::string("the plain text"));
        // Another archive has a password of its own to ask for.
        const std::string b = f.File("b.zip");
        QCOMPARE(int(w->AddArchive(b)), 1);
        ShowItem(*w, 0);
        SelectRows(*w, w->LVF, {1});
        w->RunExtraction();
        QCOMPARE(f.prompts.asked.back(), std::string("password|b.zip"));
    }

    void AKeptPasswordThatNoLongerOpensItAsksAgain() {
        // The archive was replaced by one with another password: the kept one is tried, and the
        // prompt says it was wrong.
        Scene s(kZip);
        auto& [f, w, a, zipptr] = s;
        FakeArc& zip = *zipptr;
        f.prompts.passwordAnswers = {kPassword};
        w->RunExtraction();
        zip.Set("password", "another");
        f.prompts.passwordAnswers = {std::string("another")};
        SelectRows(*w, w->LVF, {0});
        w->RunExtraction();
        QCOMPARE(f.prompts.asked, (std::vector<std::string>{"password|a.zip", "password|a.zip|wrong"}));
        const std::vector<std::string> commands = zip.Commands("UnZip");
        QCOMPARE(commands.size(), std::size_t(4));
        QVERIFY(Has(commands[2], kSwitch));
        QVERIFY(Has(commands[3], "-p\"another\""));
    }

    void SelectedMembersAreTheOnesTriedAgain() {
        Fixture f;
        f.WriteSettings(Current());
        auto w = f.Make();
        FakeArc zip(FAKE_DIR, "UnZip32.so");
        zip.Add(MakeEntry({"one.txt"}));
        zip.Add(MakeEntry({"two.txt"}));
        const std::string a = f.File("a.zip");
        QCOMPARE(int(w->AddArchive(a)), 1);
        ShowItem(*w, 1);
        SelectRows(*w, w->LVL, {RowStoring(w->LVL, "two.txt")});
        zip.Set("password", kPassword);
        f.prompts.passwordAnswers = {kPassword};
        w->RunExtraction();
        const std::vector<std::string> commands = zip.Commands("UnZip");
        QCOMPARE(commands.size(), std::size_t(2));
        QVERIFY2(Has(commands[1], kSwitch + " \"two.txt\" ") && !Has(commands[1], "one.txt"), commands[1].c_str());
    }

    void TheViewerAsksAndShowsTheMember() {
        Scene s(kArj);
        auto& [f, w, a, arjptr] = s;
        FakeArc& arj = *arjptr;
        s.ShowMember("m.txt");
        arj.Set("output", "decrypted");
        f.prompts.passwordAnswers = {std::string("bad pw"), kPassword};
        w->LVDblClick(w->LVL);
        QCOMPARE(f.prompts.asked, (std::vector<std::string>{"password|a.arj", "password|a.arj|wrong"}));
        QCOMPARE(arj.Commands("Unarj").size(), std::size_t(3));
        QVERIFY(Has(arj.Commands("Unarj")[2], "\"m.txt\" " + kSwitch));
        TDisp* viewer = w->findChild<TDisp*>();
        QVERIFY(viewer);
        QCOMPARE(Text(viewer->Memo->toPlainText()), std::string("decrypted"));
        QVERIFY2(!Has(Shown(f.prompts), " pw"), Shown(f.prompts).c_str());
    }

    void TheViewerCancelledTellsWhy() {
        Scene s(kZip);
        auto& [f, w, a, zipptr] = s;
        s.ShowMember("m.txt");
        w->LVDblClick(w->LVL);
        QCOMPARE(f.prompts.asked, std::vector<std::string>{"password|a.zip"});
        QCOMPARE(f.prompts.told.size(), std::size_t(1));
        QVERIFY2(Has(f.prompts.told[0], "【m.txt】を表示できません。") &&
                     Has(f.prompts.told[0], "secret.txt: 暗号化されています（パスワードが必要です）"),
                 f.prompts.told[0].c_str());
        QVERIFY(!w->findChild<TDisp*>());
    }

    void OtherKindsNeverAsk() {
        // The LZH and CAB libraries take no password: their 7 is told as the failure it is.
        for (const Kind& k : {Kind{"a.lzh", "UnLha32.so", "Unlha"}, Kind{"a.cab", "Cab32.so", "Cab"}}) {
            Scene s(k);  // the fake answers 7 to a command without "-p"
            auto& [f, w, a, libptr] = s;
            FakeArc& lib = *libptr;
            f.prompts.passwordAnswers = {kPassword};
            w->RunExtraction();
            QVERIFY(f.prompts.asked.empty());
            QCOMPARE(lib.Commands(k.entry).size(), std::size_t(1));
            QCOMPARE(f.prompts.reports.size(), std::size_t(1));
            QVERIFY2(Has(f.prompts.reports[0], "secret.txt: 暗号化されています（パスワードが必要です）"),
                     f.prompts.reports[0].c_str());
        }
    }

    void ARealAesZipComesOutWithItsPassword() {
        const std::string lib = RealLibraryFolder("UnZip32.so");
        if (lib.empty()) QSKIP("the real ZIP library is not built");
        Fixture f;
        f.WriteSettings(Current());
        auto w = f.Make({REAL_LIB_DIR});
        fs::create_directories(f.Root() + "in");
        const std::string archive = f.Root() + "in/7z_aes.zip";
        fs::copy_file(std::string(APP_DATA_DIR) + "/../zip/7z_aes.zip", archive);
        QCOMPARE(int(w->AddArchive(archive)), 1);
        SelectRows(*w, w->LVF, {0});
        f.prompts.passwordAnswers = {std::string("wrong"), std::string("secret")};
        w->RunExtraction();
        QCOMPARE(f.prompts.asked, (std::vector<std::string>{"password|7z_aes.zip", "password|7z_aes.zip|wrong"}));
        QVERIFY2(f.prompts.reports.empty(), Shown(f.prompts).c_str());
        QCOMPARE(fs::file_size(f.Root() + "in/data.txt"), std::uintmax_t(69700));
        QVERIFY2(!Has(Shown(f.prompts), "secret"), Shown(f.prompts).c_str());
    }
};
TOVRA_SUITE(PasswordTest)
#include "test_passwords.moc"
