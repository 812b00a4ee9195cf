#include "app/WorkRun.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <thread>

#include "platform/Prompts.h"

WorkRun::WorkRun(ProgressView& view, QWidget* owner, std::string caption)
    : view_(view), owner_(owner), caption_(std::move(caption)) {}

WorkRun::~WorkRun() = default;

void WorkRun::Run(const std::function<void()>& job) {
    view_.Open(owner_, caption_, [this] { Cancel(); });
    qApp->installEventFilter(this);
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued behind every report the job posted, so all of them are shown first.
        QMetaObject::invokeMethod(
            this, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    // Input that arrived during the run but still waits in the queues is dropped too, before
    // the window answers again.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    qApp->removeEventFilter(this);
    view_.Close();
    if (failure) std::rethrow_exception(failure);
}

void WorkRun::BeginArchive(int k, int n, const std::string& name) {
    archive_ = k;
    archives_ = n;
    archiveName_ = name;
    ProgressReport r;
    Post(std::move(r));
}

int WorkRun::Callback(const TProgressInfo* info, void* user) {
    auto* run = static_cast<WorkRun*>(user);
    if (!run) return 0;
    if (info) {
        // Read no further than the library's record reaches: an older one may be shorter.
        TProgressInfo copy{};
        std::memcpy(&copy, info, std::min<std::size_t>(info->Size, sizeof copy));
        ProgressReport r;
        r.EntriesDone = copy.EntriesDone;
        r.EntriesTotal = copy.EntriesTotal;
        r.BytesDone = copy.BytesDone;
        r.BytesTotal = copy.BytesTotal;
        const std::size_t nameEnd = offsetof(TProgressInfo, EntryName) + sizeof copy.EntryName;
        if (copy.Size >= nameEnd && copy.EntryName) r.Entry = copy.EntryName;
        run->Post(std::move(r));
    }
    return run->CancelRequested() ? 1 : 0;
}

OverwriteAnswer WorkRun::AskOverwrite(Prompts& prompts, const OverwriteQuestion& question) {
    OverwriteAnswer answer;
    if (CancelRequested()) return answer;
    const auto ask = [&] {
        if (CancelRequested()) return;
        QWidget* over = view_.Front();
        answer = prompts.AskOverwrite(over ? over : owner_, question, [this] { return CancelRequested(); });
    };
    // Queued behind the reports posted before it, so the dialog shows where the run stands.
    if (QThread::currentThread() == thread())
        ask();
    else
        QMetaObject::invokeMethod(this, ask, Qt::BlockingQueuedConnection);
    if (answer.Choice == OverwriteChoice::Cancel) Cancel();
    if (CancelRequested()) answer = OverwriteAnswer{};
    return answer;
}

void WorkRun::Post(ProgressReport report) {
    report.Archive = archive_;
    report.Archives = archives_;
    report.ArchiveName = archiveName_;
    QMetaObject::invokeMethod(
        this, [this, report = std::move(report)]() mutable { Deliver(std::move(report)); }, Qt::QueuedConnection);
}

void WorkRun::Deliver(ProgressReport report) {
    if (report.Archive != clockArchive_) {
        clockArchive_ = report.Archive;
        clock_.start();
    }
    // The rate so far of this archive gives the time left, once a second has shown a rate.
    const double elapsed = static_cast<double>(clock_.elapsed()) / 1000.0;
    if (elapsed >= 1.0 && report.BytesDone > 0 && report.BytesTotal > report.BytesDone)
        report.SecondsLeft =
            elapsed * static_cast<double>(report.BytesTotal - report.BytesDone) / static_cast<double>(report.BytesDone);
    emit Reported(report);
    view_.Show(report);
}

bool WorkRun::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            break;
        default:
            return false;
    }
    // Input meant for the window or its toolbar actions waits for the run's end; dropped, so a
    // click made meanwhile does not run afterwards. The dialog is a window of its own.
    QWidget* window = owner_ ? owner_->window() : nullptr;
    if (!window) return false;
    if (auto* w = qobject_cast<QWidget*>(watched)) return w->window() == window;
    if (auto* a = qobject_cast<QAction*>(watched)) return a->parent() == window;
    return false;
}
