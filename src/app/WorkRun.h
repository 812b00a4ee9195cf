#pragma once
// Long library work off the user-interface thread. A run starts one worker thread for its job and
// waits for it in a local event loop, so the window keeps painting; the progress dialog is open
// over the window meanwhile, and input meant for the window is dropped rather than kept for later.
//
// The job (on the worker) installs Callback as the library's progress callback, with the run as
// its user pointer. Each call is copied into a ProgressReport and queued to the run on the
// user-interface thread, which shows it; the callback's answer is the cancel flag, an atomic set
// by the dialog's 中止 button. Reports arrive in order, and all of them before the run returns.
//
// A question the library asks on the worker (an existing file in the way) is put to the user on
// the user-interface thread, over the progress dialog, while the worker waits for the answer.
#include <QElapsedTimer>
#include <QObject>
#include <atomic>
#include <exception>
#include <functional>
#include <string>

#include "archiver.h"
#include "platform/OverwriteQuestion.h"
#include "platform/ProgressView.h"

class Prompts;
class QWidget;

class WorkRun : public QObject {
    Q_OBJECT
public:
    // `owner` is the window whose input waits; the dialog opens over it with `caption`.
    WorkRun(ProgressView& view, QWidget* owner, std::string caption);
    ~WorkRun() override;

    // Runs `job` on a worker thread and returns when it has ended (an exception it threw is
    // thrown again here).
    void Run(const std::function<void()>& job);

    // Worker side: archive `k` of `n` begins; the reports that follow name it.
    void BeginArchive(int k, int n, const std::string& name);
    // The progress callback for the libraries; `user` is the run.
    static int Callback(const TProgressInfo* info, void* user);

    // Worker side: asks `question` through `prompts` on the user-interface thread, window-modal
    // over the progress dialog (shown at once for it), and waits for the answer. 中止 there stops
    // the run as the dialog's 中止 does; a run stopped meanwhile (the window closed) ends the
    // question as 中止, and one stopped before asks nothing.
    OverwriteAnswer AskOverwrite(Prompts& prompts, const OverwriteQuestion& question);

    // Either side.
    void Cancel() { cancel_.store(true); }
    bool CancelRequested() const { return cancel_.load(); }

signals:
    // A report is about to be shown (user-interface thread).
    void Reported(const ProgressReport& report);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Post(ProgressReport report);
    void Deliver(ProgressReport report);

    ProgressView& view_;
    QWidget* owner_;
    std::string caption_;
    std::atomic<bool> cancel_{false};
    // Worker side only.
    int archive_ = 0, archives_ = 0;
    std::string archiveName_;
    // User-interface side only.
    QElapsedTimer clock_;
    int clockArchive_ = -1;
};
