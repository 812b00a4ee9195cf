/*
 * Asks what to do when an extracted file would replace an existing one, and returns the decision.
 * QtPrompts::AskOverwrite builds the dialog, places it under its owner, runs it modally and reads
 * the answer afterwards. The buttons and the stop poll all end through Choose, which records the
 * choice before closing. Answer reads that choice only if the dialog was accepted, so every other
 * way out means cancel.
 */
#include "platform/OverwriteDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/Prompts.h"
#include "platform/QtProgress.h"

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// "1,234,567": digits in threes, as sizes are read.
std::string Grouped(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // Works from the right so that inserted commas do not shift the places still to come:
    // "1234567" becomes "1234,567", then "1,234,567". The index is signed so that it can fall
    // below zero and end the loop.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}
}  // namespace

// Below 1024 the exact count is not added; from 1024 on it follows in brackets, as a rounded
// amount can hide a small difference between the two files.
std::string OverwriteSizeText(std::uint64_t bytes) {
    if (bytes < 1024) return ByteAmount(bytes);
    return ByteAmount(bytes) + "（" + Grouped(bytes) + " バイト）";
}

// `stopped` may be empty, in which case no timer is made. Otherwise it is called repeatedly while
// the dialog is open, so it should return quickly and what it refers to must outlive the dialog.
OverwriteDialog::OverwriteDialog(QWidget* owner, const OverwriteQuestion& q, std::function<bool()> stopped)
    : QDialog(owner), stopped_(std::move(stopped)) {
    setWindowTitle(Q(kCaption));
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    auto* text = new QVBoxLayout;
    Heading = new QLabel(Q(kQuestion), this);
    QFont bold = Heading->font();
    bold.setBold(true);
    Heading->setFont(bold);
    // The name alone, then its folder: a long path must not push the name out of sight.
    const std::size_t slash = q.Target.rfind('/');
    // "/a/b.txt" splits into "b.txt" and "/a/"; a target without a slash is all name and leaves
    // the folder empty.
    const std::string name = slash == std::string::npos ? q.Target : q.Target.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? std::string() : q.Target.substr(0, slash + 1);
    Name = new QLabel(QStringLiteral("「%1」").arg(Q(name)), this);
    // File names can contain characters that look like markup, so they are shown literally.
    Name->setTextFormat(Qt::PlainText);
    Name->setWordWrap(true);
    Folder = new QLabel(QStringLiteral("場所：%1").arg(Q(folder)), this);
    Folder->setTextFormat(Qt::PlainText);
    Folder->setWordWrap(true);
    Folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->addWidget(Heading);
    text->addWidget(Name);
    text->addWidget(Folder);
    text->addSpacing(6);
    // Which of the two is newer is said, as that is what the choice mostly turns on.
    const bool entryNewer = q.EntryHasTime && q.EntryTime > q.ExistingTime;
    // With equal times, or no time for the entry, both flags are false and neither line is marked
    // as newer.
    const bool existingNewer = q.EntryHasTime && q.ExistingTime > q.EntryTime;
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    // Adds one line of the comparison and returns its time label, which is kept as ExistingLine or
    // EntryLine.
    const auto row = [&](int r, const QString& what, std::uint64_t size, const QString& time, bool newer) {
        auto* label = new QLabel(what, this);
        auto* sizeLabel = new QLabel(Q(OverwriteSizeText(size)), this);
        auto* timeLabel = new QLabel(time + (newer ? QStringLiteral("（新しい）") : QString()), this);
        grid->addWidget(label, r, 0);
        grid->addWidget(sizeLabel, r, 1, Qt::AlignRight);
        grid->addWidget(timeLabel, r, 2);
        return timeLabel;
    };
    ExistingLine =
        row(0, QStringLiteral("今あるファイル："), q.ExistingSize, Q(OverwriteTimeText(q.ExistingTime)), existingNewer);
    EntryLine = row(1, QStringLiteral("書庫のファイル："), q.EntrySize,
                    q.EntryHasTime ? Q(OverwriteTimeText(q.EntryTime)) : QStringLiteral("日時不明"), entryNewer);
    // The empty fourth column takes the spare width, so the sizes and times stay next to their
    // labels.
    grid->setColumnStretch(3, 1);
    text->addLayout(grid);
    top->addLayout(text, 1);
    column->addLayout(top);
    column->addSpacing(4);
    ForAll = new QCheckBox(QStringLiteral("以降すべてに適用"), this);
    column->addWidget(ForAll);
    ReplaceButton = new QPushButton(QStringLiteral("上書き"), this);
    SkipButton = new QPushButton(QStringLiteral("スキップ"), this);
    KeepBothButton = new QPushButton(QStringLiteral("両方残す"), this);
    CancelButton = new QPushButton(QStringLiteral("中止"), this);
    ReplaceButton->setToolTip(QStringLiteral("今あるファイルを書庫のファイルで置き換えます"));
    SkipButton->setToolTip(QStringLiteral("今あるファイルをそのまま残し、このファイルは解凍しません"));
    KeepBothButton->setToolTip(QStringLiteral("書庫のファイルを「名前 (2).拡張子」のように番号を付けて解凍します"));
    CancelButton->setToolTip(QStringLiteral("解凍をここで中止します"));
    SkipButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {ReplaceButton, SkipButton, KeepBothButton, CancelButton}) {
        // In a dialog, push buttons are auto-default unless told otherwise, and Enter would then
        // press whichever has the focus. With this off, Enter on any of the others still goes to
        // Skip, the default.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    SkipButton->setAutoDefault(true);
    // Whatever key is pressed first, what it starts on loses nothing.
    SkipButton->setFocus();
    column->addLayout(buttons);
    connect(ReplaceButton, &QPushButton::clicked, this, [this] { Choose(OverwriteChoice::Replace); });
    connect(SkipButton, &QPushButton::clicked, this, [this] { Choose(OverwriteChoice::Skip); });
    connect(KeepBothButton, &QPushButton::clicked, this, [this] { Choose(OverwriteChoice::KeepBoth); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { Choose(OverwriteChoice::Cancel); });
    setMinimumWidth(460);
    if (stopped_) {
        poll_ = new QTimer(this);
        connect(poll_, &QTimer::timeout, this, [this] {
            // Closes the question by itself once the work behind it has been stopped, with the
            // same result as pressing the cancel button.
            if (stopped_()) Choose(OverwriteChoice::Cancel);
        });
        poll_->start(kStopPollMs);
    }
}

void OverwriteDialog::Choose(OverwriteChoice choice) {
    // Set before closing, since Answer combines this value with the dialog's result.
    choice_ = choice;
    if (choice == OverwriteChoice::Cancel)
        reject();
    else
        accept();
}

OverwriteAnswer OverwriteDialog::Answer() const {
    OverwriteAnswer a;
    // Escape and the window's close button reject the dialog without going through Choose, so the
    // result is checked before the stored choice is used.
    a.Choice = result() == QDialog::Accepted ? choice_ : OverwriteChoice::Cancel;
    // A cancel never carries over to later files, even with the box ticked.
    a.ForAll = a.Choice != OverwriteChoice::Cancel && ForAll->isChecked();
    return a;
}

// Moves the dialog just under its owner so that it does not cover it. When the owner is not
// visible, or there is no room below, the dialog is not moved and keeps its default placement.
void PlaceBelow(QWidget& dialog, const QWidget* owner) {
    if (!owner || !owner->isVisible() || !owner->screen()) return;
    // The dialog has not been shown yet, so its size must be settled before it is used for
    // centring and for the fit check.
    dialog.adjustSize();
    const QRect over = owner->frameGeometry();
    const QRect screen = owner->screen()->availableGeometry();
    // Room for the question's own frame below it, as the window manager draws one like the owner's.
    const int frame = over.height() - owner->geometry().height();
    const QPoint at(over.center().x() - dialog.width() / 2, over.bottom() + 6 + frame);
    if (at.y() + dialog.height() + frame > screen.bottom()) return;
    // Keeps the dialog within the screen's sides: on a screen from 0 to 1919, a 460 pixel wide
    // dialog starts between 0 and 1459. The inner max covers a dialog wider than the screen,
    // because std::clamp requires its upper bound not to be below the lower.
    dialog.move(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() - dialog.width())), at.y());
}

OverwriteAnswer QtPrompts::AskOverwrite(QWidget* owner, const OverwriteQuestion& question,
                                        const std::function<bool()>& stopped) {
    // Asked once before anything is built, so that no question flashes up for work already
    // stopped.
    if (stopped && stopped()) return OverwriteAnswer{};
    OverwriteDialog dialog(owner, question, stopped);
    PlaceBelow(dialog, owner);
    dialog.exec();
    return dialog.Answer();
}
