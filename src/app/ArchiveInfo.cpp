/*
 * Reads one archive's facts through its kind's library and shows them in a dialog. ReadArchiveInfo
 * fills an ArchiveInfo in steps and may stop early, leaving a reason in Problem and defaults in
 * the fields it did not reach. InfoLines turns that struct into label and text pairs, and the
 * dialog's constructor lays them out with the comment below. The dialog works from the struct
 * alone and never touches the library.
 */
#include "app/ArchiveInfo.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>

#include "archive/NameCodePages.h"
#include "archive/ResultText.h"
#include "settings/TFileUtl.h"

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

ArchiveInfo ReadArchiveInfo(const TArcDll::KindLibrary& library, const std::string& path) {
    ArchiveInfo info;
    info.Path = path;
    if (const ArcKindRow* row = library.Row()) info.Kind = std::string(row->Name);
    std::error_code ec;
    // Returning here leaves FileSize at -1, which InfoLines shows as a dash instead of a size.
    if (!std::filesystem::is_regular_file(path, ec)) {
        info.Problem = "ファイルが見つかりません";
        return info;
    }
    info.FileSize = FileUtl().FileSize(path);
    const HARC h = library.OpenArchive(path);
    if (h == 0) {
        info.Problem = ResultReason(ARCHIVER_CANNOT_OPEN);
        return info;
    }
    TEntryRow e;
    int r = library.FindFirst(h, e);
    // Any nonzero result ends the loop. Only ARCHIVER_FIND_END means a full listing; after another
    // code the totals cover just the entries read so far.
    for (; r == 0; r = library.FindNext(h, e)) {
        ++info.Entries;
        info.Original += e.OrgSize;
        info.Compressed += e.CompSize;
    }
    if (r != ARCHIVER_FIND_END) info.Problem = "一覧を最後まで読めませんでした（" + ResultReason(r) + "）";
    // Comment and code page need the open handle, so they are read before CloseArchive, even after
    // a listing that broke off.
    library.GetComment(h, info.Comment);
    if (const std::string page = library.GetCodePage(h); !page.empty()) info.CodePage = NameCodePageLabel(page);
    library.CloseArchive(h);
    return info;
}

std::string ByteCount(std::int64_t bytes) {
    std::string digits = std::to_string(bytes < 0 ? -bytes : bytes);
    // Works from the right, so a comma put in does not shift the places still to come: 1234567
    // gets one at 4, then at 1, giving 1,234,567. Stopping at 0 keeps 123456 from starting with a
    // comma.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return (bytes < 0 ? "-" : "") + digits + " バイト";
}

std::vector<std::pair<std::string, std::string>> InfoLines(const ArchiveInfo& info) {
    const TFileUtl& fu = FileUtl();
    std::vector<std::pair<std::string, std::string>> lines = {
        {"書庫", fu.NameOf(info.Path)},
        {"場所", fu.FolderOf(info.Path)},
        {"種類", info.Kind.empty() ? "不明" : info.Kind},
        {"書庫のサイズ", info.FileSize >= 0 ? ByteCount(info.FileSize) : "―"},
        {"個数", std::to_string(info.Entries)},
        {"元のサイズ", ByteCount(info.Original)},
        {"圧縮後のサイズ", ByteCount(info.Compressed)},
    };
    // The compressed share of the original, as the contents list shows each entry's.
    std::string ratio = "―";
    // With no original bytes the dash stays, which avoids dividing by zero; 500 of 2000 gives
    // "25.0%".
    if (info.Original > 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%1.1f%%",
                      static_cast<double>(info.Compressed) * 100.0 / static_cast<double>(info.Original));
        ratio = text;
    }
    lines.emplace_back("圧縮率", ratio);
    lines.emplace_back("名前の文字コード", info.CodePage);
    if (!info.Problem.empty()) lines.emplace_back("読み取り", info.Problem);
    return lines;
}

ArchiveInfoDialog::ArchiveInfoDialog(QWidget* owner, const ArchiveInfo& info) : QDialog(owner), info_(info) {
    // Closing deletes the dialog, so it must be created with new, and pointers to it end there.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Q("書庫の情報：" + FileUtl().NameOf(info.Path)));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    for (const auto& [label, text] : InfoLines(info)) {
        auto* value = new QLabel(Q(text));
        // Without this, QLabel could take a file name containing tags for rich text.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(Q(label + "："), value);
    }
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("コメント：")));
    CommentView = new QPlainTextEdit;
    CommentView->setObjectName("comment");
    CommentView->setReadOnly(true);
    CommentView->setPlainText(info.Comment.empty() ? QStringLiteral("（なし）") : Q(info.Comment));
    CommentView->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(CommentView, 1);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole)->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
    resize(420, 380);
}
