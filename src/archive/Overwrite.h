#pragma once
// The libraries' overwrite callback as the program answers it: the question read from the
// library's record, one run's answers (an answer for all included) and what they came to. No Qt:
// the window and the script commands share it.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "archiver.h"
#include "platform/OverwriteQuestion.h"

// The question of the library's record, read no further than the record reaches; null gives an
// empty question.
OverwriteQuestion OverwriteQuestionOf(const TOverwriteInfo* info);

struct OverwriteCounts {
    int Replaced = 0, Skipped = 0, KeptBeside = 0;
    bool Any() const { return Replaced + Skipped + KeptBeside > 0; }
    // "上書き 2 個、スキップ 1 個、両方残す 1 個", the nonzero ones only; "" when none.
    std::string Text() const;
    OverwriteCounts& operator+=(const OverwriteCounts& o) {
        Replaced += o.Replaced;
        Skipped += o.Skipped;
        KeptBeside += o.KeptBeside;
        return *this;
    }
};

// "name (n).ext" as the libraries write a file kept beside another: the number before the last
// extension of the last path component, none for a name that starts with its only dot.
std::string NumberedName(const std::string& path, int n);
// The first numbered name from 2 on that no file takes.
std::string FirstFreeNumberedName(const std::string& path);

// One run's questions, for the libraries' overwrite callback. A fresh answer comes from `ask`;
// an answer given for all is given again here, without asking, for the rest of the run (every
// archive of it, and also the keep-both answer, which the libraries have no "all" form of), and
// so each file still counts. The library is never handed its own "all" answers for that reason.
class OverwriteAsker {
public:
    using Ask = std::function<OverwriteAnswer(const OverwriteQuestion&)>;
    explicit OverwriteAsker(Ask ask) : ask_(std::move(ask)) {}

    // The callback for SetOverwrite, with the asker as its user pointer.
    static int Callback(const TOverwriteInfo* info, void* user);
    // The answer to one question, as the library takes it (ARCHIVER_OVERWRITE_*).
    int Answer(const OverwriteQuestion& q);

    // Command `k` of the run (an archive's extraction) begins: its counts start at nothing.
    void BeginCommand(std::size_t k);
    // Command `k` runs again (with a password): a file its first try wrote (made since that try
    // began) is replaced unasked, a file asked about then gets the answer it got, counted once,
    // and any other file in the way is asked about.
    void BeginRetry(std::size_t k);
    // What the answers of the command begun last came to.
    OverwriteCounts Counts() const;
    // Whether a question was answered with 中止 in this run.
    bool Cancelled() const { return cancelled_; }
    // The answer given for all, once one was.
    std::optional<OverwriteChoice> ForAll;

private:
    struct Outcome {
        OverwriteChoice Choice;
        std::string Beside;  // for keep-both: the name the library was to write
    };
    int AskAndDecide(const OverwriteQuestion& q);
    int Decide(OverwriteChoice choice);
    Ask ask_;
    using Outcomes = std::map<std::string, Outcome>;  // by target
    std::map<std::size_t, Outcomes> commands_;
    std::size_t current_ = 0;
    std::map<std::size_t, struct timespec> started_;  // when each command's first try began
    Outcomes earlier_;                                // of the command run again
    bool retry_ = false;
    bool cancelled_ = false;
};
