#pragma once
// What the main window's tests share: fake dialogs and desktop, the recording archiver library,
// a temporary program folder with its settings file, and the suite registry of the test program.
#include <QTemporaryDir>
#include <QtTest>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/TovraMain.h"
#include "platform/Desktop.h"
#include "platform/Prompts.h"
#include "support/FakeArchiver.h"
#include "support/FakeDialogs.h"
#include "support/Files.h"

int RegisterSuite(const char* name, std::function<QObject*()> make);
std::map<std::string, std::function<QObject*()>>& Suites();
#define TOVRA_SUITE(Class) \
    [[maybe_unused]] static const int Class##Registered = RegisterSuite(#Class, [] { return new Class; });

// The recording library's controls; the window must have loaded it first.
using FakeArc = testsupport::FakeArchiver;

struct EntrySpec {
    std::string name;
    std::uint32_t org = 10, comp = 5;
    std::uint16_t ratio = 500;
    int year = 2001, month = 2, day = 3, hour = 4, minute = 5, second = 6;
    std::string attr = "A";
};
TEntryInfo MakeEntry(const EntrySpec& spec);

// A test's own folder: the program folder (settings, help), archives, library folders.
class Fixture {
public:
    Fixture();
    std::string Root() const;     // with a trailing "/"
    std::string Program() const;  // the program folder, with a trailing "/"
    // A file below the root (folders made as needed) holding `content`; its full path.
    std::string File(const std::string& name, const std::string& content = "x");
    // A folder holding copies of only the named fake libraries (e.g. "UnLha32.so").
    std::string LibraryFolder(const std::string& name, const std::vector<std::string>& libs);
    std::unique_ptr<TMain> Make(std::vector<std::string> libraryFolders = {FAKE_DIR},
                                std::vector<std::string> argv = {"Tovra2"});

    void WriteSettings(const TOptData& record);
    void WriteSettingsBytes(const std::string& bytes);
    std::string SettingsBytes() const;
    bool SettingsExist() const;
    TOptData ReadSettings() const;

    FakePrompts prompts;
    FakeDesktop desktop;

private:
    QTemporaryDir dir_;
};

// Makes item k of CB current as the user would, then selects `rows` of the list shown and releases
// the mouse there.
void ShowItem(TMain& w, int k);
void SelectRows(TMain& w, ListView* lv, const std::vector<int>& rows);
// The row of `lv` that stands for the member stored as `storedName`, or -1.
int RowStoring(const ListView* lv, const std::string& storedName);

// The folder holding the real archiver libraries, or empty when `lib` is not built there.
std::string RealLibraryFolder(const char* lib);

std::string Text(const QString& s);
// The whole content of a file, or "<missing>", so that no file passes for an empty one.
inline std::string FileBytes(const std::string& path) { return testsupport::ReadFile(path, "<missing>"); }
