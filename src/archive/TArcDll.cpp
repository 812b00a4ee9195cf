#include "archive/TArcDll.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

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

// Only a regular file can be an archive: a FIFO or a device named like one would block the
// library's first read for ever.
bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

TArcDll::TArcDll(const std::vector<std::string>& folders, bool standardSearch) {
    for (std::size_t k = 0; k < kKindCount; ++k) {
        FDll[k] = ::Library::Load(folders, std::string(kArcKinds[k].Library), standardSearch);
        FLoaded[k] = FDll[k] != nullptr;
        FLibraries[k] = KindLibrary(static_cast<std::int32_t>(k), FDll[k]);
    }
    FKind = akNone;
}

TArcDll::~TArcDll() {
    for (void*& h : FDll) {
        ::Library::Free(h);
        h = nullptr;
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
    const std::string ext = fu.ExtOf(path);
    for (std::size_t k = 0; k < kKindCount; ++k)
        for (std::string_view known : kArcKinds[k].Extensions)
            if (EqualsIgnoringCase(ext, known)) return static_cast<std::int32_t>(k);
    return akNone;
}

bool TArcDll::SelectKind(const std::string& path) {
    std::int32_t kind = KindOfName(path);
    if (kind != akNone && !FLoaded[kind]) kind = akNone;
    FKind = kind;
    return kind != akNone;
}

namespace {
// The export of `row`'s library `handle` named by the row's prefix and `suffix` (empty: the
// command entry), or null.
template <class Fn>
Fn Export(void* handle, const ArcKindRow& row, std::string_view suffix) {
    const std::string name = std::string(row.Prefix) + std::string(suffix);
    return reinterpret_cast<Fn>(::Library::Symbol(handle, name.c_str()));
}
}  // namespace

TArcDll::KindLibrary::KindLibrary(std::int32_t kind, void* handle) : FKind(kind), FDll(handle) {
    const ArcKindRow* row = KindRow(kind);
    if (!row || !handle) {
        FDll = nullptr;
        return;
    }
    FCommand = Export<ArchiverCommandFn>(handle, *row, "");
    FOpen = Export<ArchiverOpenFn>(handle, *row, "OpenArchive");
    FClose = Export<ArchiverCloseFn>(handle, *row, "CloseArchive");
    FCheck = Export<ArchiverCheckFn>(handle, *row, "CheckArchive");
    FCount = Export<ArchiverCountFn>(handle, *row, "GetFileCount");
    FFindFirst = Export<ArchiverFindFirstFn>(handle, *row, "FindFirst");
    FFindNext = Export<ArchiverFindNextFn>(handle, *row, "FindNext");
    FSize64 = Export<ArchiverGetEntrySize64Fn>(handle, *row, "GetEntrySize64");
    FSetProgress = Export<ArchiverSetProgressFn>(handle, *row, "SetProgress");
}

HARC TArcDll::KindLibrary::OpenArchive(const std::string& path) const {
    if (!FDll) return 0;
    if (!IsFile(path)) return 0;
    return FOpen ? FOpen(FOwner, path.c_str(), 0) : 0;
}

int TArcDll::KindLibrary::CloseArchive(HARC h) const { return FClose ? FClose(h) : 1; }

bool TArcDll::KindLibrary::CheckArchive(const std::string& path) const {
    return FCheck ? FCheck(path.c_str(), 0) != 0 : false;
}

int TArcDll::KindLibrary::GetFileCount(const std::string& path) const { return FCount ? FCount(path.c_str()) : -1; }

int TArcDll::KindLibrary::FindFirst(HARC h, TEntryRow& row) const {
    if (!FFindFirst) return 1;
    TEntryInfo info{};  // a fresh buffer per call
    int r = FFindFirst(h, "*.*", &info);
    if (r == 0) {
        EntryToRow(row, info, FKind);
        WidenSizes(h, row);
    }
    return r;
}

int TArcDll::KindLibrary::FindNext(HARC h, TEntryRow& row) const {
    if (!FFindNext) return 1;
    TEntryInfo info{};
    int r = FFindNext(h, &info);
    if (r == 0) {
        EntryToRow(row, info, FKind);
        WidenSizes(h, row);
    }
    return r;
}

int TArcDll::KindLibrary::RunCommand(const std::string& command, char* buffer, std::uint32_t size) const {
    if (!FCommand) return -1;
    return FCommand(nullptr, command.c_str(), buffer, size);
}

void TArcDll::KindLibrary::WidenSizes(HARC h, TEntryRow& row) const {
    std::uint64_t original = 0, compressed = 0;
    if (!FSize64 || FSize64(h, &original, &compressed) != 0) return;
    // Beyond what a row can hold the record's own value stays: no size is ever shown negative.
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(INT64_MAX);
    if (original <= kMax) row.OrgSize = static_cast<std::int64_t>(original);
    if (compressed <= kMax) row.CompSize = static_cast<std::int64_t>(compressed);
}

bool TArcDll::KindLibrary::GetEntrySize64(HARC h, std::uint64_t& original, std::uint64_t& compressed) const {
    return FSize64 && FSize64(h, &original, &compressed) == 0;
}

int TArcDll::KindLibrary::SetProgress(TArchiverProgress callback, void* user) const {
    return FSetProgress ? FSetProgress(callback, user) : -1;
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
    if (!FCommand) {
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
    const std::size_t length = strnlen(buffer.get(), kPrintBufferSize);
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
    // An empty list would leave a bare "d" line whose meaning is the library's guess.
    if (memberList.empty()) return -1;
    const std::string command = DeleteCommand(FKind, archive, memberList);
    if (command.empty()) return -1;
    char buffer[kCommandBufferSize] = {};
    const int result = RunCommand(command, buffer, sizeof buffer);
    if (output) output->assign(buffer, strnlen(buffer, sizeof buffer));
    return result;
}

int TArcDll::KindLibrary::ExtractArchive(const std::string& archive, const std::string& folder,
                                         const std::string& memberList, std::string* output,
                                         const std::string& password) const {
    std::string command = ExtractCommand(FKind, archive, folder);
    if (command.empty()) return -1;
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
