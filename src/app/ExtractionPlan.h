#pragma once
// What the extract button will do, worked out before anything happens: for each archive, where
// its members go and which members. Folders the user picks are named here as questions; the
// window asks them, in plan order, and stops at the first one left unanswered.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/ArcKinds.h"
#include "settings/TFileUtl.h"

// The folder browser's title when one folder serves the whole run.
inline constexpr const char* kDestTitle = "解凍先フォルダ選択";
// The folder browser's title when it is asked once per archive, for the archive named `caption`.
std::string EachArchiveTitle(const std::string& caption);

struct FolderQuestion {
    std::string Title;
    std::string Initial;  // the folder the browser starts in; empty for its own default
};

enum class FolderSource {
    Given,    // Folder, as it stands
    AskOnce,  // the answer to the plan's AskFirst
    AskEach,  // the answer to the job's own Question, asked right before it
};

struct ExtractionJob {
    std::string Archive;
    std::int32_t Kind = akNone;  // the archive's, as its row keeps it
    FolderSource Source = FolderSource::Given;
    std::string Folder;
    FolderQuestion Question;
    // Added to the folder: the archive's name without extension and "/" when each archive gets
    // a folder of its own, else empty.
    std::string Subfolder;
    // Stored names of the members to extract; empty for the whole archive.
    std::vector<std::string> Members;
};

struct ExtractionPlan {
    std::optional<FolderQuestion> AskFirst;
    std::vector<ExtractionJob> Jobs;  // none: nothing to do
};

struct ExtractionRequest {
    std::int32_t Mode = 0;  // DestMode
    bool MakeDir = false;
    std::string FixedDir;
    // The contents view extracts members of the one archive shown; the archive list extracts
    // whole archives.
    bool ContentsView = false;
    // The selected archives' paths in list order, or the archive shown; and their kinds, in the
    // same order (akNone where missing).
    std::vector<std::string> Archives;
    std::vector<std::int32_t> Kinds;
    // Contents view: the stored names of the selected members, in list order.
    std::vector<std::string> Members;
};

ExtractionPlan PlanExtraction(const ExtractionRequest& request, const TFileUtl& fu = FileUtl());
