#pragma once
// The real progress dialog and report window behind the Prompts seam (QtPrompts::Progress and
// QtPrompts::Report); declared here so the screenshot programs can draw them.
#include <QDialog>
#include <QElapsedTimer>
#include <functional>
#include <string>

#include "platform/ProgressView.h"

class QLabel;
class QTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

// Window-modal over its owner, so the window keeps painting while its input waits. It appears
// only when the work lasts longer than a blink, and 中止, Esc or its close box ask to stop.
class ProgressDialog : public QDialog, public ProgressView {
    Q_OBJECT
public:
    static constexpr int kShowDelayMs = 300;
    ProgressDialog();
    void Open(QWidget* owner, const std::string& caption, std::function<void()> cancel) override;
    void Show(const ProgressReport& report) override;
    void Close() override;
    QWidget* Front() override;
    void reject() override;

    QLabel* ArchiveLine = nullptr;
    QLabel* EntryLine = nullptr;
    QProgressBar* Bar = nullptr;
    QLabel* AmountLine = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    void AskToStop();
    std::function<void()> cancel_;
    QTimer* showTimer_ = nullptr;
    bool stopping_ = false;
};

class ReportDialog : public QDialog {
    Q_OBJECT
public:
    ReportDialog(QWidget* owner, const std::string& caption, const std::string& lead, const std::string& body);
    QLabel* Lead = nullptr;
    QTextEdit* Body = nullptr;
    QPushButton* CopyButton = nullptr;
    QPushButton* CloseButton = nullptr;
    // What the copy button puts on the clipboard: the lead and the report as given, indents
    // included.
    QString Text() const;

private:
    QString body_;
};

// "12.3 MB" and the like, for the amounts a progress dialog shows.
std::string ByteAmount(std::uint64_t bytes);
// "残り 約 1 分 5 秒"; "" while unknown.
std::string TimeLeftText(double seconds);
