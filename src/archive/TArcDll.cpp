#include "archive/TArcDll.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "Utf16.h"
#include "archive/CommandLine.h"
#include "platform/Library.h"

namespace {
bool EqualsIgnoringCase(const std::string& a, std::string_view upper) {
    if (a.size() != upper.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (x != upper[i]) return false;
    }
    return true;
}

// Whether `path` ends in the extension `known`, which may have several parts ("TAR.GZ", "7Z.001"):
// each part is the extension left after the later ones are taken off.
bool HasExtension(std::string path, std::string_view known, const TFileUtl& fu) {
    for (;;) {
        const std::size_t dot = known.rfind('.');
        const std::string_view part = dot == std::string_view::npos ? known : known.substr(dot + 1);
        const std::string ext = fu.ExtOf(path);
        if (!EqualsIgnoringCase(ext, part)) return false;
        if (dot == std::string_view::npos) return true;
        path.resize(path.size() - ext.size() - 1);
        known = known.substr(0, dot);
    }
}

// Only a regular file can be an archive: a FIFO or a device named like one would block the
// library's first read for ever.
bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

TArcDll::TArcDll(const std::vector<std::string>& folders, bool standardSearch) {
    for (std::size_t k = 0; k < kLibraryKindCount; ++k) {
        FDll[k] = ::Library::Load(folders, std::string(kArcKinds[k].Library), standardSearch);
        FLoaded[k] = FDll[k] != nullptr;
        FLibraries[k] = KindLibrary(static_cast<std::int32_t>(k), FDll[k]);
    }
    // A kind found by content is served while any library it asks is there.
    for (std::size_t k = kLibraryKindCount; k < kKindCount; ++k)
        for (std::size_t asked = 0; asked < kLibraryKindCount; ++asked)
            if (kArcKinds[asked].SelfExtracts && FLoaded[asked]) FLoaded[k] = true;
    FKind = akNone;
}

TArcDll::~TArcDll() {
    // Last loaded, first unloaded: glibc gives a library's static TLS back only when it lies at
    // the end of what is in use, so unloading in the loading order kept all but the last one's,
    // and a process that loads the kinds again and again (a window made anew) ran out of it.
    for (auto it = FDll.rbegin(); it != FDll.rend(); ++it) {
        ::Library::Free(*it);
        *it = nullptr;
    }
}

const TArcDll::KindLibrary& TArcDll::Library(std::int32_t kind) const {
    return KindRow(kind) ? FLibraries[static_cast<std::size_t>(kind)] : FNone;
}

void TArcDll::SetOwnerWindow(void* wnd) {
    for (KindLibrary& library : FLibraries) library.FOwner = wnd;
}

std::int32_t TArcDll::KindOfName(const std::string& path, const TFileUtl& fu) {
    // ExtOf drops the dot; "abc." has none left, so it matches nothing, as it should.
    for (std::size_t k = 0; k < kKindCount; ++k)
        for (std::string_view known : kArcKinds[k].Extensions)
            if (HasExtension(path, known, fu)) return static_cast<std::int32_t>(k);
    return akNone;
}

std::int32_t TArcDll::KindInside(const std::string& path) const {
    // Only a regular file is asked about: the libraries read it.
    if (!IsFile(path)) return akNone;
    for (std::size_t k = 0; k < kLibraryKindCount; ++k)
        if (kArcKinds[k].SelfExtracts && FLibraries[k].CheckArchive(path)) return static_cast<std::int32_t>(k);
    return akNone;
}

std::int32_t TArcDll::KindOfFile(const std::string& path) const {
    const std::int32_t kind = KindOfName(path);
    const ArcKindRow* row = KindRow(kind);
    return row && row->ByContent() ? KindInside(path) : kind;
}

bool TArcDll::SelectKind(const std::string& path) {
    std::int32_t kind = KindOfFile(path);
    if (kind != akNone && !FLoaded[kind]) kind = akNone;
    FKind = kind;
    return kind != akNone;
}

ArcExports ArcExports::Of(void* handle, std::string_view prefix) {
    ArcExports e;
    if (!handle) return e;
    const auto find = [&](auto& fn, std::string_view suffix) {
        const std::string name = std::string(prefix) + std::string(suffix);
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(Library::Symbol(handle, name.c_str()));
    };
    find(e.Command, "");
    find(e.OpenArchive, "OpenArchive");
    find(e.CloseArchive, "CloseArchive");
    find(e.CheckArchive, "CheckArchive");
    find(e.GetFileCount, "GetFileCount");
    find(e.FindFirst, "FindFirst");
    find(e.FindNext, "FindNext");
    find(e.SetProgress, "SetProgress");
    find(e.SetOverwrite, "SetOverwrite");
    find(e.GetEntrySize64, "GetEntrySize64");
    find(e.GetPrintSize, "GetPrintSize");
    find(e.SetCodePage, "SetCodePage");
    find(e.GetCodePage, "GetCodePage");
    return e;
}

TArcDll::KindLibrary::KindLibrary(std::int32_t kind, void* handle) : FKind(kind), FDll(handle) {
    const ArcKindRow* row = KindRow(kind);
    if (!row) FDll = nullptr;
    if (FDll) FExports = ArcExports::Of(FDll, row->Prefix);
}

HARC TArcDll::KindLibrary::OpenArchive(const std::string& path) const {
    if (!FDll) return 0;
    if (!IsFile(path)) return 0;
    return FExports.OpenArchive ? FExports.OpenArchive(FOwner, path.c_str(), 0) : 0;
}

int TArcDll::KindLibrary::CloseArchive(HARC h) const { return FExports.CloseArchive ? FExports.CloseArchive(h) : 1; }

bool TArcDll::KindLibrary::CheckArchive(const std::string& path) const {
    return FExports.CheckArchive ? FExports.CheckArchive(path.c_str(), 0) != 0 : false;
}

int TArcDll::KindLibrary::GetFileCount(const std::string& path) const {
    return FExports.GetFileCount ? FExports.GetFileCount(path.c_str()) : -1;
}

int TArcDll::KindLibrary::FindFirst(HARC h, TEntryRow& row) const {
    if (!FExports.FindFirst) return 1;
    TEntryInfo info{};  // a fresh buffer per call
    int r = FExports.FindFirst(h, "*.*", &info);
    if (r == 0) {
        EntryToRow(row, info, FKind);
        WidenSizes(h, row);
    }
    return r;
}

int TArcDll::KindLibrary::FindNext(HARC h, TEntryRow& row) const {
    if (!FExports.FindNext) return 1;
    TEntryInfo info{};
    int r = FExports.FindNext(h, &info);
    if (r == 0) {
        EntryToRow(row, info, FKind);
        WidenSizes(h, row);
    }
    return r;
}

int TArcDll::KindLibrary::RunCommand(const std::string& command, char* buffer, std::uint32_t size) const {
    if (!FExports.Command) return kNoLibrary;
    return FExports.Command(nullptr, command.c_str(), buffer, size);
}

void TArcDll::KindLibrary::WidenSizes(HARC h, TEntryRow& row) const {
    std::uint64_t original = 0, compressed = 0;
    if (!GetEntrySize64(h, original, compressed)) return;
    // Beyond what a row can hold the record's own value stays: no size is ever shown negative.
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(INT64_MAX);
    if (original <= kMax) row.OrgSize = static_cast<std::int64_t>(original);
    if (compressed <= kMax) row.CompSize = static_cast<std::int64_t>(compressed);
}

bool TArcDll::KindLibrary::GetEntrySize64(HARC h, std::uint64_t& original, std::uint64_t& compressed) const {
    return FExports.GetEntrySize64 && FExports.GetEntrySize64(h, &original, &compressed) == 0;
}

bool TArcDll::KindLibrary::PrintSize(std::uint64_t& size) const {
    return FExports.GetPrintSize && FExports.GetPrintSize(&size) == 0;
}

int TArcDll::KindLibrary::SetProgress(TArchiverProgress callback, void* user) const {
    return FExports.SetProgress ? FExports.SetProgress(callback, user) : -1;
}

int TArcDll::KindLibrary::SetOverwrite(TArchiverOverwrite callback, void* user) const {
    return FExports.SetOverwrite ? FExports.SetOverwrite(callback, user) : -1;
}

int TArcDll::KindLibrary::SetCodePage(const std::string& codePage) const {
    return FExports.SetCodePage ? FExports.SetCodePage(codePage.empty() ? nullptr : codePage.c_str()) : -1;
}

std::string TArcDll::KindLibrary::GetCodePage(HARC h) const {
    char name[32] = {};
    if (!FExports.GetCodePage || FExports.GetCodePage(h, name, sizeof name) != 0) return {};
    return name;
}

namespace {
// The first line of the text in `buffer` from `from` on, within `size` bytes.
std::string FirstLine(const char* buffer, std::size_t size, std::size_t from = 0) {
    if (from >= size) return std::string();
    std::string_view text(buffer + from, strnlen(buffer + from, size - from));
    text = text.substr(0, std::min(text.find('\n'), text.size()));
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return std::string(text);
}
}  // namespace

TArcDll::Printed TArcDll::KindLibrary::PrintMemberResult(const std::string& archive, const std::string& member,
                                                         const std::string& password) const {
    Printed printed;
    std::string command = PrintCommand(FKind, archive, member);
    if (command.empty()) {
        printed.Result = KindRow(FKind) ? kNoCommand : kNoLibrary;
        return printed;
    }
    if (!FExports.Command) {
        printed.Result = kNoLibrary;
        return printed;
    }
    // Zeroed past the size the library is told, so the text always ends inside the buffer.
    std::unique_ptr<char[]> buffer(new char[kPrintBufferSize]());
    if (!password.empty()) {
        command += ' ';
        AppendPasswordSwitch(command, password);
    }
    printed.Result = RunCommand(command, buffer.get(), kPrintLimit);
    Wipe(command);
    std::size_t length = strnlen(buffer.get(), kPrintBufferSize);
    // UTF-16 text is full of zero bytes: where the library tells how much it printed, such a text
    // is taken whole. Any other text still ends at its first zero byte, as a binary member does.
    std::uint64_t told = 0;
    // Only a print that delivered its text: a failed one's reason follows its empty text.
    if (printed.Result == ARCHIVER_OK || printed.Result == ARCHIVER_BUFFER_TOO_SMALL)
        if (PrintSize(told) && told > length && told <= kPrintLimit &&
            arc::Utf16OrderOf(std::string_view(buffer.get(), static_cast<std::size_t>(told))) != arc::Utf16Order::None)
            length = static_cast<std::size_t>(told);
    printed.Text.assign(buffer.get(), length);
    // A failed print leaves an empty text; its reason follows that first NUL.
    if (printed.Result != 0 && length == 0) printed.Reason = FirstLine(buffer.get(), kPrintLimit, 1);
    return printed;
}

std::string TArcDll::KindLibrary::PrintMember(const std::string& archive, const std::string& member) const {
    return PrintMemberResult(archive, member).Text;
}

int TArcDll::KindLibrary::DeleteMembers(const std::string& archive, const std::string& memberList,
                                        std::string* output) const {
    // An empty list would leave a bare "d" line whose meaning is the library's guess; the
    // libraries refuse it the same way.
    if (memberList.empty()) return ARCHIVER_BAD_COMMAND;
    const std::string command = DeleteCommand(FKind, archive, memberList);
    if (command.empty()) return KindRow(FKind) ? kNoCommand : kNoLibrary;
    char buffer[kCommandBufferSize] = {};
    const int result = RunCommand(command, buffer, sizeof buffer);
    if (output) output->assign(buffer, strnlen(buffer, sizeof buffer));
    return result;
}

int TArcDll::KindLibrary::ExtractArchive(const std::string& archive, const std::string& folder,
                                         const std::string& memberList, std::string* output,
                                         const std::string& password) const {
    std::string command = ExtractCommand(FKind, archive, folder);
    if (command.empty()) return KindRow(FKind) ? kNoCommand : kNoLibrary;
    if (!password.empty()) {
        command.reserve(command.size() + 2 * password.size() + 8 + memberList.size());
        AppendPasswordSwitch(command, password);
    }
    command += memberList;
    char buffer[kCommandBufferSize] = {};
    const int result = RunCommand(command, buffer, sizeof buffer);
    Wipe(command);
    if (output) output->assign(buffer, strnlen(buffer, sizeof buffer));
    return result;
}

int TArcDll::KindLibrary::TestArchive(const std::string& archive, const std::string& memberList, std::string* output,
                                      const std::string& password) const {
    std::string command = TestCommand(FKind, archive);
    if (command.empty()) return KindRow(FKind) ? kNoCommand : kNoLibrary;
    if (!password.empty()) {
        command.reserve(command.size() + 2 * password.size() + 8 + memberList.size());
        AppendPasswordSwitch(command, password);
    }
    command += memberList;
    std::unique_ptr<char[]> buffer(new char[kTestBufferSize]());
    const int result = RunCommand(command, buffer.get(), kTestBufferSize);
    Wipe(command);
    if (output) output->assign(buffer.get(), strnlen(buffer.get(), kTestBufferSize));
    return result;
}
