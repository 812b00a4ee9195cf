#pragma once
// 書庫の情報: what the archive list's menu tells about one archive (kind, entries, sizes, ratio,
// the archive's comment and the code page its names were read in), gathered through its kind's
// library, and the window that shows it. The window is modeless and frees itself when closed.
#include <QDialog>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/TArcDll.h"

class QPlainTextEdit;

struct ArchiveInfo {
    std::string Path;
    std::string Kind;  // the kind's name: "LZH"
    std::int64_t FileSize = -1;
    // What the listing delivered: the entries and the sum of their sizes.
    std::int64_t Entries = 0;
    std::int64_t Original = 0;
    std::int64_t Compressed = 0;
    // Why the archive could not be read to its end; empty when it was.
    std::string Problem;
    std::string Comment;
    // The code page the library read the names in, where it says; "不明" where it does not.
    std::string CodePage = "不明";
};

// Opens the archive at `path` once through `library` and reads what ArchiveInfo holds.
ArchiveInfo ReadArchiveInfo(const TArcDll::KindLibrary& library, const std::string& path);

// The window's lines, label and text, in their order; the comment comes after them.
std::vector<std::pair<std::string, std::string>> InfoLines(const ArchiveInfo& info);
// "1,234,567 バイト".
std::string ByteCount(std::int64_t bytes);

class ArchiveInfoDialog : public QDialog {
    Q_OBJECT
public:
    ArchiveInfoDialog(QWidget* owner, const ArchiveInfo& info);
    // The comment, read-only; "（なし）" when the archive has none.
    QPlainTextEdit* CommentView = nullptr;
    const ArchiveInfo& Info() const { return info_; }

private:
    ArchiveInfo info_;
};
