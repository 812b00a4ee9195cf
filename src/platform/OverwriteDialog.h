#pragma once
// The window of the overwrite question behind the Prompts seam (QtPrompts::AskOverwrite);
// declared here so the screenshot programs and the tests can draw and press it.
#include <QDialog>
#include <functional>

#include "platform/OverwriteQuestion.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

// 「同じ名前のファイルがあります」 with the file's name and folder, the sizes and times of the file
// there and of the member, 以降すべてに適用, and 上書き, スキップ, 両方残す and 中止. Esc and the
// close box are 中止; Enter is スキップ, which loses nothing.
class OverwriteDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "【上書き確認】";
    static constexpr const char* kQuestion = "同じ名前のファイルがあります";
    static constexpr int kStopPollMs = 100;

    // `stopped`, when given, is asked every kStopPollMs while the dialog is open; once it says
    // yes the dialog ends as 中止.
    OverwriteDialog(QWidget* owner, const OverwriteQuestion& question, std::function<bool()> stopped = {});
    // The button pressed, with the check box; 中止 until one is.
    OverwriteAnswer Answer() const;

    QLabel* Heading = nullptr;
    QLabel* Name = nullptr;
    QLabel* Folder = nullptr;
    QLabel* ExistingLine = nullptr;
    QLabel* EntryLine = nullptr;
    QCheckBox* ForAll = nullptr;
    QPushButton* ReplaceButton = nullptr;
    QPushButton* SkipButton = nullptr;
    QPushButton* KeepBothButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    void Choose(OverwriteChoice choice);
    OverwriteChoice choice_ = OverwriteChoice::Cancel;
    std::function<bool()> stopped_;
    QTimer* poll_ = nullptr;
};

// Moves `dialog` just below `owner` (the progress dialog), so that what the run was doing stays in
// sight; where the screen has no room for it there, it stays where Qt puts it, over the owner.
void PlaceBelow(QWidget& dialog, const QWidget* owner);

// "13 バイト", or "1.2 KB（1,234 バイト）" where the short form hides the exact size.
std::string OverwriteSizeText(std::uint64_t bytes);
