/*
 * Lets the user pick a folder from a lazily read tree or by typing a path. Each tree item carries
 * its full path as raw bytes, and those bytes, not the displayed text, are what gets compared,
 * opened and returned. Expanding an item makes Fill read its subfolders once. Select walks a path
 * down from the root, filling as it goes, and ShowSelection then writes the readable form into the
 * line below the tree. On accept, that line is compared with what ShowSelection last wrote, to
 * tell a tree choice from a typed path.
 */
#include "platform/FolderBrowser.h"

#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Utf8.h"

namespace {
// The full path goes in as a QByteArray, so bytes that are not UTF-8 survive the trip through the
// item.
constexpr int kPathRole = Qt::UserRole;
constexpr int kFilledRole = Qt::UserRole + 1;

QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
std::string Str(const QByteArray& b) { return std::string(b.constData(), static_cast<std::size_t>(b.size())); }

// stat follows symbolic links, so a link to a folder counts as a folder and a dangling link does
// not.
bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The root is a special case: "/" and "usr" must give "/usr", as "//usr" would not match the path
// bytes kept in the tree items.
std::string Joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Gives an absolute path in every case: an unset, empty or relative HOME falls back to "/".
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home == '/' ? home : "/";
}

// The name read as CP932, or an empty text when it is not CP932 either.
QString FromCp932(const std::string& name) {
    iconv_t cd = ::iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return QString();
    // Three output bytes per input byte are enough: a half-width katakana is one byte in CP932 and
    // three in UTF-8, and two-byte characters also need at most three.
    std::string out(name.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(name.data());
    std::size_t inLeft = name.size(), outLeft = out.size();
    char* o = out.data();
    // One invalid or cut-off character rejects the whole name, so a half-converted name is never
    // shown.
    const bool ok = ::iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
    ::iconv_close(cd);
    if (!ok) return QString();
    out.resize(out.size() - outLeft);
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

// The subfolders of `folder`, by name, hidden ones left out.
std::vector<std::string> Subfolders(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        if (name.front() == '.') continue;
        if (d->d_type != DT_DIR && d->d_type != DT_LNK && d->d_type != DT_UNKNOWN) continue;
        // Some file systems report no type, and a link's type says nothing about its target, so
        // both are settled by a stat. Plain folders skip that cost.
        if (d->d_type != DT_DIR && !IsFolder(Joined(folder, name))) continue;
        names.push_back(name);
    }
    ::closedir(dir);
    // Still in directory order; Fill does the sorting, by what is shown.
    return names;
}
}  // namespace

// For display only: the result may not convert back to the name's bytes, so paths are never built
// from it. The last resort keeps ASCII readable and writes each other byte as an escape, such as
// \x83.
QString FolderBrowser::PictureOf(const std::string& name) {
    if (arc::IsValidUtf8(name)) return QFile::decodeName(Bytes(name));
    const QString cp932 = FromCp932(name);
    if (!cp932.isEmpty()) return cp932;
    QString shown;
    for (unsigned char c : name)
        shown += c < 0x80 ? QString(QChar(c)) : QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    return shown;
}

FolderBrowser::FolderBrowser(QWidget* owner, const QString& title, const std::string& initial) : QDialog(owner) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    Tree = new QTreeWidget;
    Tree->setHeaderHidden(true);
    Tree->setColumnCount(1);
    Tree->setMinimumSize(420, 360);
    layout->addWidget(Tree);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("フォルダ:")));
    PathEdit = new QLineEdit;
    PathEdit->setObjectName(QStringLiteral("path"));
    row->addWidget(PathEdit, 1);
    auto* home = new QPushButton(QStringLiteral("ホーム"));
    row->addWidget(home);
    layout->addLayout(row);
    Problem = new QLabel;
    Problem->setObjectName(QStringLiteral("problem"));
    // The message repeats what was typed, which a label left to detect the format could take for
    // markup.
    Problem->setTextFormat(Qt::PlainText);
    Problem->hide();
    layout->addWidget(Problem);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &FolderBrowser::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(home, &QPushButton::clicked, this, [this] { Select(HomeFolder()); });
    // Connected before the first Select below, which relies on this signal to fill the folder it
    // opens last.
    connect(Tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { Fill(item); });
    connect(Tree, &QTreeWidget::currentItemChanged, this, [this] { ShowSelection(); });
    connect(PathEdit, &QLineEdit::returnPressed, this, &FolderBrowser::accept);

    auto* root = new QTreeWidgetItem(Tree, QStringList(QStringLiteral("/")));
    root->setData(0, kPathRole, QByteArray("/"));
    // A folder not read yet has no child items, so without a forced indicator there would be
    // nothing to click to expand it.
    root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    // The folder asked for, else the nearest one above it that exists, else the home folder.
    std::string start = initial.empty() ? HomeFolder() : initial;
    if (start.front() != '/') start = HomeFolder();
    // Drops a trailing slash or one component per round: "/home/a/missing/" becomes
    // "/home/a/missing", then "/home/a" if that exists. It ends at "/" at the latest.
    while (start.size() > 1 && (start.back() == '/' || !IsFolder(start))) {
        const std::size_t slash = start.find_last_of('/');
        start = slash == 0 || slash == std::string::npos ? "/" : start.substr(0, slash);
    }
    Select(start);
}

// Finds the child by its path bytes before creating one, so repeated calls never list a folder
// twice. Without `add`, a missing child gives null.
QTreeWidgetItem* FolderBrowser::Child(QTreeWidgetItem* parent, const std::string& name, bool add) {
    const std::string path = Joined(Str(parent->data(0, kPathRole).toByteArray()), name);
    for (int i = 0; i < parent->childCount(); ++i)
        if (Str(parent->child(i)->data(0, kPathRole).toByteArray()) == path) return parent->child(i);
    if (!add) return nullptr;
    auto* item = new QTreeWidgetItem(parent, QStringList(PictureOf(name)));
    item->setData(0, kPathRole, Bytes(path));
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    if (!arc::IsValidUtf8(name)) {
        QString bytes;
        // The tooltip shows the real bytes, "83 5C" for instance, since the picture is only a
        // guess at the encoding.
        for (unsigned char c : name) bytes += QStringLiteral("%1 ").arg(c, 2, 16, QLatin1Char('0')).toUpper();
        item->setToolTip(0, QStringLiteral("UTF-8 でない名前（%1）").arg(bytes.trimmed()));
    }
    return item;
}

void FolderBrowser::Fill(QTreeWidgetItem* item) {
    // Read once per dialog: later expansions return here, and a folder created meanwhile enters
    // the tree only when Select names it.
    if (item->data(0, kFilledRole).toBool()) return;
    item->setData(0, kFilledRole, true);
    const std::string folder = Str(item->data(0, kPathRole).toByteArray());
    // A hidden folder the tree already holds (on the way to the one asked for) stays.
    std::vector<std::pair<QString, std::string>> shown;
    for (const std::string& n : Subfolders(folder)) shown.emplace_back(PictureOf(n), n);
    std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
        const int c = QString::localeAwareCompare(a.first, b.first);
        // Different byte names can share one picture, so the bytes break the tie and keep the
        // order definite.
        return c != 0 ? c < 0 : a.second < b.second;
    });
    for (const auto& [picture, name] : shown) Child(item, name, true);
    // The indicator goes once the folder proves empty, but returns by itself if Select later adds
    // a hidden child.
    if (item->childCount() == 0) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// Searches only what is already in the tree and reads nothing from disk, so a folder under an
// unfilled parent gives null. Empty components are skipped: "/a//b" finds the same item as "/a/b".
QTreeWidgetItem* FolderBrowser::ItemOf(const std::string& folder) const {
    if (folder.empty() || folder.front() != '/') return nullptr;
    QTreeWidgetItem* item = Tree->topLevelItem(0);
    std::size_t at = 1;
    while (item && at < folder.size()) {
        const std::size_t slash = folder.find('/', at);
        const std::string name = folder.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        at = slash == std::string::npos ? folder.size() : slash + 1;
        if (name.empty()) continue;
        QTreeWidgetItem* next = nullptr;
        const std::string path = Joined(Str(item->data(0, kPathRole).toByteArray()), name);
        for (int i = 0; i < item->childCount() && !next; ++i)
            if (Str(item->child(i)->data(0, kPathRole).toByteArray()) == path) next = item->child(i);
        item = next;
    }
    return item;
}

bool FolderBrowser::Select(const std::string& folder) {
    if (folder.empty() || folder.front() != '/' || !IsFolder(folder)) return false;
    QTreeWidgetItem* item = Tree->topLevelItem(0);
    std::size_t at = 1;
    while (at < folder.size()) {
        const std::size_t slash = folder.find('/', at);
        const std::string name = folder.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        at = slash == std::string::npos ? folder.size() : slash + 1;
        if (name.empty()) continue;
        // Filling first puts the ordinary subfolders in sorted order; Child then finds the wanted
        // one among them or appends it at the end.
        Fill(item);
        // Hidden folders are listed only on the way to a folder asked for.
        item = Child(item, name, true);
    }
    for (QTreeWidgetItem* up = item->parent(); up; up = up->parent()) up->setExpanded(true);
    // Opened, so that the folders to choose from inside it show at once.
    item->setExpanded(true);
    // This already triggers ShowSelection when the current item changes. The direct call below
    // covers the folder that was current before, where no signal comes and typed text would
    // otherwise stay in the line.
    Tree->setCurrentItem(item);
    Tree->scrollToItem(item, QAbstractItemView::PositionAtCenter);
    ShowSelection();
    return true;
}

std::string FolderBrowser::Selected() const {
    const QTreeWidgetItem* item = Tree->currentItem();
    return item ? Str(item->data(0, kPathRole).toByteArray()) : std::string();
}

void FolderBrowser::ShowSelection() {
    const std::string folder = Selected();
    QString shown;
    if (folder == "/") {
        shown = QStringLiteral("/");
    } else {
        // Each component is decoded by itself, so one name in CP932 does not spoil the display of
        // UTF-8 names around it: "/a/b" is built as "/a", then "/b".
        std::size_t at = 1;
        while (at < folder.size()) {
            const std::size_t slash = folder.find('/', at);
            shown += QStringLiteral("/") +
                     PictureOf(folder.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
            at = slash == std::string::npos ? folder.size() : slash + 1;
        }
    }
    // Must be the exact text put in the line, since accept takes any difference as typing.
    shownPath_ = shown;
    PathEdit->setText(shown);
    Problem->hide();
}

void FolderBrowser::accept() {
    // The line still shows the selection: the selection's own bytes. Typed: the text as typed, in
    // the file-name encoding; "~" is the home folder and a relative path starts at the selection.
    std::string folder = Selected();
    // An untouched line must not be encoded back into a path: the picture of a CP932 name would
    // give other bytes than the folder has.
    const QString text = PathEdit->text();
    if (text != shownPath_) {
        std::string typed = Str(QFile::encodeName(text));
        if (typed == "~" || typed.rfind("~/", 0) == 0)
            typed = HomeFolder() + typed.substr(1);
        else if (!typed.empty() && typed.front() != '/')
            typed = Joined(folder.empty() ? HomeFolder() : folder, typed);
        while (typed.size() > 1 && typed.back() == '/') typed.pop_back();
        // Returning without QDialog::accept keeps the dialog open, with the typed text still there
        // to correct.
        if (!IsFolder(typed)) {
            Problem->setText(QStringLiteral("フォルダがありません: %1").arg(text));
            Problem->show();
            return;
        }
        folder = typed;
    }
    if (folder.empty()) return;
    chosen_ = folder;
    QDialog::accept();
}
