#pragma once
// The one gateway to the four archiver libraries: loads them, decides an archive's kind from its
// name, and forwards queries and commands to the library of the current kind. Exports are looked
// up by name at every call (the two a listing calls per entry once per listing), so a library
// missing one export loses only that operation.
// One thread at a time uses it: the worker while a command runs behind the progress dialog, the
// user-interface thread otherwise (the current kind is shared state).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/ArcKinds.h"
#include "archive/TEntryRow.h"
#include "archiver.h"

class TArcDll {
public:
    static constexpr std::size_t kPrintBufferSize = 640400;
    static constexpr std::uint32_t kPrintLimit = 640000;
    static constexpr std::size_t kCommandBufferSize = 2000;

    // Loads the libraries from `folders` in order, then (when `standardSearch`) through the
    // system's search; never from the current folder.
    explicit TArcDll(const std::vector<std::string>& folders, bool standardSearch = true);
    TArcDll(const TArcDll&) = delete;
    TArcDll& operator=(const TArcDll&) = delete;
    ~TArcDll();

    bool SelectKind(const std::string& path);
    HARC OpenArchive(const std::string& path);
    int CloseArchive(HARC h);
    bool CheckArchive(const std::string& path);
    int GetFileCount(const std::string& path);
    int FindFirst(HARC h, TEntryRow& row);
    int FindNext(HARC h, TEntryRow& row);

    // What a print command gave: the text up to its first NUL, the library's result, and the
    // library's one-line reason (on failure it follows the empty text's NUL). Result kNoCommand
    // when the kind has no print command, kNoLibrary when no library or command entry answers.
    struct Printed {
        std::string Text;
        int Result = 0;
        std::string Reason;
    };
    static constexpr int kNoLibrary = -1;
    static constexpr int kNoCommand = -2;
    // A non-empty `password` goes with the command as its "-p" switch (ZIP and ARJ only take it);
    // the command line holding it is wiped once the library has answered.
    Printed PrintMemberResult(const std::string& archive, const std::string& member, const std::string& password = {});
    std::string PrintMember(const std::string& archive, const std::string& member);
    // `memberList` is ready-made by MemberList(): each name quoted and followed by a blank.
    // The library's result, or kNoCommand and kNoLibrary as for print; an empty list for delete
    // sends nothing and is ARCHIVER_BAD_COMMAND, as the library would answer. `output`, when
    // given, receives the library's output text (its reasons, or on cancel what was written).
    int DeleteMembers(const std::string& archive, const std::string& memberList, std::string* output = nullptr);
    int ExtractArchive(const std::string& archive, const std::string& folder, const std::string& memberList,
                       std::string* output = nullptr, const std::string& password = {});

    // The optional exports of the current kind. SetProgress installs `callback` for the commands
    // this thread runs next (null clears it); -1 when the library lacks the export.
    int SetProgress(TArchiverProgress callback, void* user);
    bool HasProgress() const { return Export("SetProgress") != nullptr; }
    // The 64-bit sizes of the entry FindFirst/FindNext delivered last on `h`; false without the export.
    bool GetEntrySize64(HARC h, std::uint64_t& original, std::uint64_t& compressed);

    // The window handle passed to OpenArchive as the owner.
    void SetOwnerWindow(void* wnd) { FOwner = wnd; }
    // The kind an archive name stands for by its extension, loaded or not.
    static std::int32_t KindOfName(const std::string& path, const TFileUtl& fu = FileUtl());

    std::array<void*, kKindCount> FDll{};
    std::int32_t FKind = akNone;
    std::array<bool, kKindCount> FLoaded{};

private:
    // The current kind's export named by its prefix and `suffix` (empty: the command entry), or null.
    void* Export(std::string_view suffix) const;
    int RunCommand(const std::string& command, char* buffer, std::uint32_t size);
    // The row's sizes from the 64-bit export, where the library has it.
    void WidenSizes(HARC h, TEntryRow& row);
    // One FindNext and one GetEntrySize64 per entry: looked up by name each time, a listing of a
    // million entries spent a tenth of its time in the dynamic linker. Looked up again whenever
    // the kind or its library is another than at the last lookup.
    struct ListingExports {
        void* Library = nullptr;
        std::int32_t Kind = akNone;
        ArchiverFindNextFn FindNext = nullptr;
        ArchiverGetEntrySize64Fn Size64 = nullptr;
    };
    const ListingExports& Listing();
    ListingExports FListing;

    void* FOwner = nullptr;
};
