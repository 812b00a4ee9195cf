// The extraction plan: for each destination mode, in either view, with and without a folder per
// archive, which folder each archive goes to, what is asked first, and which members go.
#include "Support.h"
#include "app/ExtractionPlan.h"

namespace {
using Strings = std::vector<std::string>;

// One job as a line: archive, where its folder comes from, the folder or question, the
// subfolder and the members, so a whole plan compares in one go.
std::string Describe(const ExtractionJob& j) {
    std::string line = j.Archive + " -> ";
    switch (j.Source) {
        case FolderSource::Given:
            line += "given(" + j.Folder + ")";
            break;
        case FolderSource::AskOnce:
            line += "once";
            break;
        case FolderSource::AskEach:
            line += "ask(" + j.Question.Title + "|" + j.Question.Initial + ")";
            break;
    }
    line += " + " + j.Subfolder + " :";
    for (const std::string& m : j.Members) line += " " + m;
    return line;
}

Strings Describe(const ExtractionPlan& plan) {
    Strings lines;
    if (plan.AskFirst) lines.push_back("first(" + plan.AskFirst->Title + "|" + plan.AskFirst->Initial + ")");
    for (const ExtractionJob& j : plan.Jobs) lines.push_back(Describe(j));
    return lines;
}

// In the archive list `names` are the selected archives; in the contents view they are the
// selected members of /in/a.lzh.
struct Case {
    const char* name;
    std::int32_t mode;
    bool makeDir;
    Strings names;
    Strings expected;
};

void Check(const std::vector<Case>& cases, bool contents) {
    for (const Case& c : cases) {
        ExtractionRequest q;
        q.Mode = c.mode;
        q.MakeDir = c.makeDir;
        q.FixedDir = "/out/";
        q.ContentsView = contents;
        q.Archives = contents ? Strings{"/in/a.lzh"} : c.names;
        // Member names given in the archive list are not for it: whole archives go.
        q.Members = contents ? c.names : Strings{"ignored.txt"};
        QVERIFY2(Describe(PlanExtraction(q)) == c.expected, c.name);
    }
}

const std::string kDest = kDestTitle;
}  // namespace

class ExtractionPlanTest : public QObject {
    Q_OBJECT
private slots:
    void ArchiveList() {
        Check(
            {
                {"beside each archive",
                 dmCurrent,
                 false,
                 {"/in/a.lzh", "/in/sub/b.zip"},
                 {"/in/a.lzh -> given(/in/) +  :", "/in/sub/b.zip -> given(/in/sub/) +  :"}},
                {"beside each, own folder named without the last extension",
                 dmCurrent,
                 true,
                 {"/in/a.b.lzh", "/in/sub/c.zip"},
                 {"/in/a.b.lzh -> given(/in/) + a.b/ :", "/in/sub/c.zip -> given(/in/sub/) + c/ :"}},
                {"fixed folder",
                 dmFixed,
                 false,
                 {"/in/a.lzh", "/in/b.arj"},
                 {"/in/a.lzh -> given(/out/) +  :", "/in/b.arj -> given(/out/) +  :"}},
                {"fixed folder, own folders", dmFixed, true, {"/in/a.lzh"}, {"/in/a.lzh -> given(/out/) + a/ :"}},
                {"asked once for several: no starting folder",
                 dmOnce,
                 false,
                 {"/in/a.lzh", "/x/b.cab"},
                 {"first(" + kDest + "|)", "/in/a.lzh -> once +  :", "/x/b.cab -> once +  :"}},
                {"asked once for one: starts beside it",
                 dmOnce,
                 true,
                 {"/in/a.lzh"},
                 {"first(" + kDest + "|/in/)", "/in/a.lzh -> once + a/ :"}},
                {"asked for each, titled by its name",
                 dmEachTime,
                 false,
                 {"/in/a.lzh", "/x/b.cab"},
                 {"/in/a.lzh -> ask(【a】の解凍を行うフォルダ選択|/in/) +  :",
                  "/x/b.cab -> ask(【b】の解凍を行うフォルダ選択|/x/) +  :"}},
                {"asked for each, own folders",
                 dmEachTime,
                 true,
                 {"/in/a.lzh"},
                 {"/in/a.lzh -> ask(【a】の解凍を行うフォルダ選択|/in/) + a/ :"}},
                {"nothing selected", dmCurrent, true, {}, {}},
                {"a mode the settings never hold", 4, false, {"/in/a.lzh"}, {}},
                {"a negative mode", -1, false, {"/in/a.lzh"}, {}},
            },
            false);
    }

    void Contents() {
        Check(
            {
                {"asked each time: one question for the one archive",
                 dmEachTime,
                 false,
                 {"x.txt", "d/y.txt"},
                 {"first(" + kDest + "|/in/)", "/in/a.lzh -> once +  : x.txt d/y.txt"}},
                {"asked once",
                 dmOnce,
                 true,
                 {"x.txt"},
                 {"first(" + kDest + "|/in/)", "/in/a.lzh -> once + a/ : x.txt"}},
                {"beside the archive", dmCurrent, false, {"d/y.txt"}, {"/in/a.lzh -> given(/in/) +  : d/y.txt"}},
                {"fixed folder, own folder", dmFixed, true, {"x.txt"}, {"/in/a.lzh -> given(/out/) + a/ : x.txt"}},
                {"no member selected", dmCurrent, false, {}, {}},
                {"a mode the settings never hold", 9, false, {"x.txt"}, {}},
            },
            true);
    }

    void EmptyFixedFolderStaysEmpty() {
        // The libraries refuse it; the plan does not make one up.
        ExtractionRequest q;
        q.Mode = dmFixed;
        q.Archives = {"/in/a.lzh"};
        QCOMPARE(Describe(PlanExtraction(q)), Strings{"/in/a.lzh -> given() +  :"});
    }
};

TOVRA_SUITE(ExtractionPlanTest)
#include "test_plan.moc"
