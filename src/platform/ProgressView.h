#pragma once
// The progress dialog as the windows see it: opened before long work starts, fed with reports
// while it runs, closed when it ends. The program passes the real dialog (QtPrompts::Progress);
// tests pass a fake that records each report and can press 中止 at a chosen point.
#include <cstdint>
#include <functional>
#include <string>

class QWidget;

// One step of a run as the dialog shows it. Archive counts from 1; the byte and entry counts are
// those of the current archive's command.
struct ProgressReport {
    int Archive = 0;
    int Archives = 0;
    std::string ArchiveName;
    std::string Entry;
    std::uint64_t EntriesDone = 0, EntriesTotal = 0;
    std::uint64_t BytesDone = 0, BytesTotal = 0;
    double SecondsLeft = -1;  // unknown while negative
    // Per mille of the current archive's bytes, or -1 while the total is unknown.
    int PerMille() const {
        if (BytesTotal == 0) return -1;
        const std::uint64_t done = BytesDone < BytesTotal ? BytesDone : BytesTotal;
        return static_cast<int>(done * 1000 / BytesTotal);
    }
};

class ProgressView {
public:
    virtual ~ProgressView() = default;
    // Opens the dialog window-modal over `owner`; `cancel` is what its 中止 button calls.
    virtual void Open(QWidget* owner, const std::string& caption, std::function<void()> cancel) = 0;
    virtual void Show(const ProgressReport& report) = 0;
    virtual void Close() = 0;
    // Shows the dialog at once, if it waited to appear, and gives its window, for a question to
    // open over; null where there is no window (a test's recorder).
    virtual QWidget* Front() { return nullptr; }
};
