#pragma once
// What the test command tells the user afterwards, as an extraction run tells its outcome: one
// outcome per archive with the library's result and its lines for the members that failed. Texts
// only; the window shows them (a short notice when every archive is sound, otherwise the report).
#include <cstddef>
#include <string>
#include <vector>

struct TestOutcome {
    std::string Archive;
    bool Ran = false;    // its command was sent
    int Result = 0;      // the library's result
    std::string Output;  // the library's output text: a line for each member that failed
};

struct TestReport {
    std::vector<TestOutcome> Archives;
    bool Cancelled = false;
    // The members of the one archive tested when the contents list asked; 0 for whole archives.
    std::size_t Members = 0;

    bool AllSound() const;
    std::string Caption() const;
    std::string Lead() const;
    // The archives with a fault first, then the stopped, the untested and the sound; each group in
    // run order.
    std::string Body() const;
    std::string Notice() const;
};

// The captions of the progress dialog and of the notice.
inline constexpr const char* kTestingCaption = "【テスト中】";
inline constexpr const char* kTestDoneCaption = "【テスト完了】";
