#include "Support.h"

#include <dlfcn.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::map<std::string, std::function<QObject*()>>& Suites() {
    static std::map<std::string, std::function<QObject*()>> suites;
    return suites;
}

int RegisterSuite(const char* name, std::function<QObject*()> make) {
    Suites()[name] = std::move(make);
    return 0;
}

std::string Text(const QString& s) { return s.toStdString(); }

void ShowItem(TMain& w, int k) {
    w.CB->setCurrentIndex(k);
    w.CBChange();
}

void SelectRows(TMain& w, ListView* lv, const std::vector<int>& rows) {
    lv->ClearSelection();
    for (int r : rows) lv->SetSelected(r, true);
    w.LVMouseUp(lv);
}

int RowStoring(const ListView* lv, const std::string& storedName) {
    for (int r = 0; r < lv->RowCount(); ++r)
        if (lv->Row(r).StoredName() == storedName) return r;
    return -1;
}

TEntryInfo MakeEntry(const EntrySpec& s) {
    TEntryInfo i;
    std::memset(&i, 0, sizeof i);
    std::strncpy(i.FileName, s.name.c_str(), sizeof i.FileName - 1);
    std::strncpy(i.Attribute, s.attr.c_str(), sizeof i.Attribute - 1);
    i.OriginalSize = s.org;
    i.CompressedSize = s.comp;
    i.Ratio = s.ratio;
    i.Date = static_cast<std::uint16_t>(((s.year - 1980) << 9) | (s.month << 5) | s.day);
    i.Time = static_cast<std::uint16_t>((s.hour << 11) | (s.minute << 5) | (s.second / 2));
    return i;
}

Fixture::Fixture() { QDir(dir_.path()).mkpath("prog"); }

std::string Fixture::Root() const { return QFile::encodeName(dir_.path()).toStdString() + "/"; }
std::string Fixture::Program() const { return Root() + "prog/"; }

std::string Fixture::File(const std::string& name, const std::string& content) {
    const fs::path p = fs::path(Root()) / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
}

std::string Fixture::LibraryFolder(const std::string& name, const std::vector<std::string>& libs) {
    const fs::path folder = fs::path(Root()) / name;
    fs::create_directories(folder);
    for (const std::string& lib : libs) fs::copy_file(fs::path(FAKE_DIR) / lib, folder / lib);
    return folder.string();
}

std::unique_ptr<TMain> Fixture::Make(std::vector<std::string> libraryFolders, std::vector<std::string> argv) {
    auto w = std::make_unique<TMain>(Program(), libraryFolders, prompts, desktop, std::move(argv));
    // A fake library stays loaded between windows, and with it what an earlier test told it.
    for (const std::string& folder : libraryFolders)
        for (const ArcKindRow& kind : kArcKinds)
            if (!kind.ByContent()) FakeArc forget(folder, std::string(kind.Library).c_str());
    return w;
}

void Fixture::WriteSettings(const TOptData& record) {
    WriteSettingsBytes(std::string(reinterpret_cast<const char*>(&record), sizeof record));
}

void Fixture::WriteSettingsBytes(const std::string& bytes) {
    std::ofstream(Program() + kSettingsFileName, std::ios::binary) << bytes;
}

std::string Fixture::SettingsBytes() const { return testsupport::ReadFile(Program() + kSettingsFileName); }

bool Fixture::SettingsExist() const { return fs::exists(Program() + kSettingsFileName); }

TOptData Fixture::ReadSettings() const {
    TOptData r{};
    const std::string bytes = SettingsBytes();
    if (bytes.size() == sizeof r) std::memcpy(&r, bytes.data(), sizeof r);
    return r;
}

std::string RealLibraryFolder(const char* lib) {
    return fs::is_regular_file(fs::path(REAL_LIB_DIR) / lib) ? std::string(REAL_LIB_DIR) : std::string();
}
