#include "platform/QtProgress.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Prompts.h"

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

std::string ByteAmount(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu バイト", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024ull * 1024)
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
    else if (bytes < 1024ull * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024));
    else
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / (1024.0 * 1024 * 1024));
    return text;
}

std::string TimeLeftText(double seconds) {
    if (seconds < 0 || !std::isfinite(seconds)) return std::string();
    const long long s = std::llround(std::ceil(seconds));
    if (s < 60) return "残り 約 " + std::to_string(s < 1 ? 1 : s) + " 秒";
    if (s < 3600) return "残り 約 " + std::to_string(s / 60) + " 分 " + std::to_string(s % 60) + " 秒";
    return "残り 約 " + std::to_string(s / 3600) + " 時間 " + std::to_string(s % 3600 / 60) + " 分";
}

ProgressDialog::ProgressDialog() {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setMinimumWidth(440);
    auto* column = new QVBoxLayout(this);
    ArchiveLine = new QLabel(this);
    EntryLine = new QLabel(this);
    // A long member name is cut in its middle rather than widening the dialog.
    EntryLine->setMinimumWidth(400);
    EntryLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Bar = new QProgressBar(this);
    Bar->setRange(0, 1000);
    Bar->setValue(0);
    Bar->setFormat(QStringLiteral("%p%"));
    AmountLine = new QLabel(this);
    CancelButton = new QPushButton(QStringLiteral("中止"), this);
    CancelButton->setObjectName("CancelButton");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CancelButton);
    column->addWidget(ArchiveLine);
    column->addWidget(EntryLine);
    column->addWidget(Bar);
    column->addWidget(AmountLine);
    column->addLayout(buttons);
    connect(CancelButton, &QPushButton::clicked, this, &ProgressDialog::AskToStop);
    showTimer_ = new QTimer(this);
    showTimer_->setSingleShot(true);
    connect(showTimer_, &QTimer::timeout, this, [this] { show(); });
}

void ProgressDialog::Open(QWidget* owner, const std::string& caption, std::function<void()> cancel) {
    cancel_ = std::move(cancel);
    stopping_ = false;
    setParent(owner, windowFlags());
    setWindowModality(Qt::WindowModal);
    setWindowTitle(Q(caption));
    ArchiveLine->setText(QStringLiteral("準備しています…"));
    showTimer_->start(kShowDelayMs);
}

void ProgressDialog::Show(const ProgressReport& r) {
    QString archive = Q(r.ArchiveName);
    if (r.Archives > 1) archive = QStringLiteral("書庫 %1/%2：%3").arg(r.Archive).arg(r.Archives).arg(archive);
    ArchiveLine->setText(archive);
    const int room = std::max(EntryLine->width(), EntryLine->minimumWidth());
    EntryLine->setText(EntryLine->fontMetrics().elidedText(Q(r.Entry), Qt::ElideMiddle, room));
    const int perMille = r.PerMille();
    if (perMille < 0) {
        Bar->setRange(0, 0);  // busy, no end known
    } else {
        Bar->setRange(0, 1000);
        Bar->setValue(perMille);
    }
    std::string amount;
    if (r.BytesTotal > 0) amount = ByteAmount(r.BytesDone) + " / " + ByteAmount(r.BytesTotal);
    if (r.EntriesTotal > 0)
        amount += (amount.empty() ? "" : "　") + std::string("ﾌｧｲﾙ ") + std::to_string(r.EntriesDone) + "/" +
                  std::to_string(r.EntriesTotal);
    const std::string left = stopping_ ? "中止しています…" : TimeLeftText(r.SecondsLeft);
    if (!left.empty()) amount += (amount.empty() ? "" : "　") + left;
    AmountLine->setText(Q(amount));
}

void ProgressDialog::Close() {
    showTimer_->stop();
    hide();
}

QWidget* ProgressDialog::Front() {
    showTimer_->stop();
    show();
    return this;
}

void ProgressDialog::reject() { AskToStop(); }

void ProgressDialog::AskToStop() {
    if (stopping_) return;
    stopping_ = true;
    CancelButton->setEnabled(false);
    CancelButton->setText(QStringLiteral("中止しています…"));
    if (cancel_) cancel_();
}

ReportDialog::ReportDialog(QWidget* owner, const std::string& caption, const std::string& lead, const std::string& body)
    : QDialog(owner) {
    setWindowTitle(Q(caption));
    resize(560, 320);
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    Lead = new QLabel(Q(lead), this);
    Lead->setWordWrap(true);
    top->addWidget(icon);
    top->addWidget(Lead, 1);
    Body = new QTextEdit(this);
    Body->setReadOnly(true);
    Body->setAcceptRichText(false);
    // Long paths and library lines wrap at the window's width, between words or, in a path
    // without blanks, anywhere: nothing of the report lies beyond the right edge.
    Body->setLineWrapMode(QTextEdit::WidgetWidth);
    Body->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    body_ = Q(body);
    Body->setPlainText(body_);
    // A wrapped line goes on under its own text, not under the indent before it: the indent of
    // full-width spaces becomes the line's margin. The copy keeps the spaces.
    const QFontMetricsF metrics(Body->font());
    for (QTextBlock block = Body->document()->begin(); block.isValid(); block = block.next()) {
        const QString line = block.text();
        int lead = 0;
        while (lead < line.size() && line[lead] == QChar(0x3000)) ++lead;
        if (lead == 0) continue;
        QTextCursor cursor(block);
        QTextBlockFormat format = block.blockFormat();
        format.setLeftMargin(metrics.horizontalAdvance(line.left(lead)));
        cursor.setBlockFormat(format);
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, lead);
        cursor.removeSelectedText();
    }
    CopyButton = new QPushButton(QStringLiteral("コピー"), this);
    CopyButton->setToolTip(QStringLiteral("この報告をクリップボードにコピーします"));
    CloseButton = new QPushButton(QStringLiteral("閉じる"), this);
    CloseButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CopyButton);
    buttons->addWidget(CloseButton);
    column->addLayout(top);
    column->addWidget(Body, 1);
    column->addLayout(buttons);
    connect(CopyButton, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(Text());
        CopyButton->setText(QStringLiteral("コピーしました"));
    });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
}

QString ReportDialog::Text() const { return Lead->text() + QStringLiteral("\n\n") + body_ + u'\n'; }

void QtPrompts::Inform(QWidget* owner, const std::string& text, const std::string& caption, MsgIcon icon) {
    Message(owner, text, caption, icon, MsgButtons::Ok);
}

void QtPrompts::Report(QWidget* owner, const std::string& caption, const std::string& lead, const std::string& body) {
    ReportDialog dialog(owner, caption, lead, body);
    dialog.exec();
}

std::unique_ptr<ProgressView> QtPrompts::Progress() { return std::make_unique<ProgressDialog>(); }
