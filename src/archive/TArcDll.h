#pragma once
// The one gateway to the archiver libraries, one a kind of the table: loads them, decides an
// archive's kind from its name, and gives the exports of each kind's library (Library), looked up
// once when the library is loaded. A library missing one export loses only that operation.
// The program binds an archive to its kind's library once, when the archive is listed, and
// calls through that. SelectKind and the operations beside it act on a current kind instead,
// for callers that hold a name only: one thread at a time may use those (the current kind is
// shared state); a library's own operations keep no state here.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/ArcExports.h"
#include "archive/ArcKinds.h"
#include "archive/TEntryRow.h"
#include "archiver.h"

class TArcDll {
public:
    static constexpr std::size_t kPrintBufferSize = 640400;
    static constexpr std::uint32_t kPrintLimit = 640000;
    static constexpr std::size_t kCommandBufferSize = 2000;
    // A test names every member that fails: room for some hundreds of lines.
    static constexpr std::size_t kTestBufferSize = 64000;

    // What a print command gave: the text up to its first NUL (all the library printed, zero bytes
    // and all, when it tells how much that was and the text is UTF-16), the library's result, and
    // the library's one-line reason (on failure it follows the empty text's NUL). Result kNoCommand
    // when the kind has no print command, kNoLibrary when no library or command entry answers.
    struct Printed {
        std::string Text;
        int Result = 0;
        std::string Reason;
    };
    static constexpr int kNoLibrary = -1;
    static constexpr int kNoCommand = -2;

    // The exports of one kind's library. Without a library (or for akNone) every operation gives
    // its value for "nothing called" and calls nothing.
    class KindLibrary {
    public:
        KindLibrary() = default;
        // Looks up every export of `kind`'s library `handle` (null: none).
        KindLibrary(std::int32_t kind, void* handle);

        std::int32_t Kind() const { return FKind; }
        // The kind's row of the table; null for akNone.
        const ArcKindRow* Row() const { return KindRow(FKind); }
        bool Loaded() const { return FDll != nullptr; }

        HARC OpenArchive(const std::string& path) const;
        int CloseArchive(HARC h) const;
        bool CheckArchive(const std::string& path) const;
        int GetFileCount(const std::string& path) const;
        int FindFirst(HARC h, TEntryRow& row) const;
        int FindNext(HARC h, TEntryRow& row) const;

        // A non-empty `password` goes with the command as its "-p" switch (for the kinds whose
        // row takes one); the command line holding it is wiped once the library has answered.
        Printed PrintMemberResult(const std::string& archive, const std::string& member,
                                  const std::string& password = {}) const;
        std::string PrintMember(const std::string& archive, const std::string& member) const;
        // `memberList` is ready-made by MemberList(): each name quoted and followed by a blank.
        // The library's result, or kNoCommand and kNoLibrary as for print; an empty list for
        // delete sends nothing and is ARCHIVER_BAD_COMMAND, as the library would answer. `output`,
        // when given, receives the library's output text (its reasons, or on cancel what was
        // written).
        int DeleteMembers(const std::string& archive, const std::string& memberList,
                          std::string* output = nullptr) const;
        int ExtractArchive(const std::string& archive, const std::string& folder, const std::string& memberList,
                           std::string* output = nullptr, const std::string& password = {}) const;
        // Decodes and checks every member, or those of `memberList`, and writes nothing. The
        // library's result (0 only when every member is sound), or kNoCommand and kNoLibrary as
        // for print; `output` receives a line for each member that failed, with its reason.
        int TestArchive(const std::string& archive, const std::string& memberList, std::string* output = nullptr,
                        const std::string& password = {}) const;

        // The optional exports. SetProgress installs `callback` for the commands this thread runs
        // next (null clears it); -1 when the library lacks the export.
        int SetProgress(TArchiverProgress callback, void* user) const;
        bool HasProgress() const { return FExports.SetProgress != nullptr; }
        // Installs, the same way, the question asked before an extracted file replaces one that
        // exists (null clears it); -1 when the library lacks the export, which then replaces.
        int SetOverwrite(TArchiverOverwrite callback, void* user) const;
        bool HasOverwrite() const { return FExports.SetOverwrite != nullptr; }
        // The 64-bit sizes of the entry FindFirst/FindNext delivered last on `h`; false without the export.
        bool GetEntrySize64(HARC h, std::uint64_t& original, std::uint64_t& compressed) const;
        // The bytes the last command on this thread printed; false without the export, or when
        // that command was no print.
        bool PrintSize(std::uint64_t& size) const;
        bool HasPrintSize() const { return FExports.GetPrintSize != nullptr; }
        // The code page this thread's next listings and commands read names in ("CP932" ...; empty
        // for the library's own choice); 0, non-zero for a page the library does not know, -1
        // without the export.
        int SetCodePage(const std::string& codePage) const;
        bool HasCodePage() const { return FExports.SetCodePage != nullptr; }
        // The code page `h`'s names were read in; empty without the export.
        std::string GetCodePage(HARC h) const;

    private:
        friend class TArcDll;
        int RunCommand(const std::string& command, char* buffer, std::uint32_t size) const;
        // The row's sizes from the 64-bit export, where the library has it.
        void WidenSizes(HARC h, TEntryRow& row) const;

        std::int32_t FKind = akNone;
        void* FDll = nullptr;
        void* FOwner = nullptr;  // the window passed to OpenArchive as the owner
        // Looked up once: FindNext and GetEntrySize64, looked up by name at each call, cost a
        // listing of a million entries a tenth of its time in the dynamic linker.
        ArcExports FExports;
    };

    // Loads the libraries from `folders` in order, then (when `standardSearch`) through the
    // system's search; never from the current folder.
    explicit TArcDll(const std::vector<std::string>& folders, bool standardSearch = true);
    TArcDll(const TArcDll&) = delete;
    TArcDll& operator=(const TArcDll&) = delete;
    ~TArcDll();

    // The library of `kind`; one that calls nothing for akNone or a kind whose library is missing.
    // It lives as long as this object.
    const KindLibrary& Library(std::int32_t kind) const;
    // The kind an archive name stands for by its extension, loaded or not. For a row found by
    // content (ByContent) that row's kind, which no library serves: KindOfFile resolves it.
    static std::int32_t KindOfName(const std::string& path, const TFileUtl& fu = FileUtl());
    // The kind that serves the file `path`: its name's, or for a name whose row is found by content
    // the first kind in table order that SelfExtracts and whose library takes the file (akNone
    // when none does). The file is only read, never run.
    std::int32_t KindOfFile(const std::string& path) const;
    // The first kind that SelfExtracts whose loaded library takes the regular file `path`; akNone
    // when none does.
    std::int32_t KindInside(const std::string& path) const;

    // The current kind (KindOfFile's, when its library is loaded), and the operations on its library.
    bool SelectKind(const std::string& path);
    HARC OpenArchive(const std::string& path) { return Current().OpenArchive(path); }
    int CloseArchive(HARC h) { return Current().CloseArchive(h); }
    bool CheckArchive(const std::string& path) { return Current().CheckArchive(path); }
    int GetFileCount(const std::string& path) { return Current().GetFileCount(path); }
    int FindFirst(HARC h, TEntryRow& row) { return Current().FindFirst(h, row); }
    int FindNext(HARC h, TEntryRow& row) { return Current().FindNext(h, row); }
    Printed PrintMemberResult(const std::string& archive, const std::string& member, const std::string& password = {}) {
        return Current().PrintMemberResult(archive, member, password);
    }
    std::string PrintMember(const std::string& archive, const std::string& member) {
        return Current().PrintMember(archive, member);
    }
    int DeleteMembers(const std::string& archive, const std::string& memberList, std::string* output = nullptr) {
        return Current().DeleteMembers(archive, memberList, output);
    }
    int ExtractArchive(const std::string& archive, const std::string& folder, const std::string& memberList,
                       std::string* output = nullptr, const std::string& password = {}) {
        return Current().ExtractArchive(archive, folder, memberList, output, password);
    }
    int TestArchive(const std::string& archive, const std::string& memberList, std::string* output = nullptr,
                    const std::string& password = {}) {
        return Current().TestArchive(archive, memberList, output, password);
    }
    int SetProgress(TArchiverProgress callback, void* user) { return Current().SetProgress(callback, user); }
    bool HasProgress() const { return Current().HasProgress(); }
    bool GetEntrySize64(HARC h, std::uint64_t& original, std::uint64_t& compressed) {
        return Current().GetEntrySize64(h, original, compressed);
    }
    int SetCodePage(const std::string& codePage) { return Current().SetCodePage(codePage); }
    std::string GetCodePage(HARC h) { return Current().GetCodePage(h); }

    // The window handle passed to OpenArchive as the owner, by every kind's library.
    void SetOwnerWindow(void* wnd);

    std::array<void*, kKindCount> FDll{};
    std::int32_t FKind = akNone;
    std::array<bool, kKindCount> FLoaded{};

private:
    const KindLibrary& Current() const { return Library(FKind); }

    std::array<KindLibrary, kKindCount> FLibraries{};
    KindLibrary FNone;  // akNone's: calls nothing
};
