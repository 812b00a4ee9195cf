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
        FDll[k] = Library::Load(folders, std::string(kArcKinds[k].Library), standardSearch);
        FLoaded[k] = FDll[k] != nullptr;
    }
    FKind = akNone;
}

TArcDll::~TArcDll() {
    for (void*& h : FDll) {
        Library::Free(h);
        h = nullptr;
    }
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

void* TArcDll::Export(std::string_view suffix) const {
    const ArcKindRow* row = KindRow(FKind);
    if (!row || !FDll[static_cast<std::size_t>(FKind)]) return nullptr;
    // Built on the stack: FindNext is looked up once per entry of a listing.
    char name[64] = {};
    if (row->Prefix.size() + suffix.size() >= sizeof name) return nullptr;
    row->Prefix.copy(name, row->Prefix.size());
    suffix.copy(name + row->Prefix.size(), suffix.size());
    return Library::Symbol(FDll[static_cast<std::size_t>(FKind)], name);
}

HARC TArcDll::OpenArchive(const std::string& path) {
    if (!KindRow(FKind) || !FDll[static_cast<std::size_t>(FKind)]) return 0;
    if (!IsFile(path)) return 0;
    auto fn = reinterpret_cast<ArchiverOpenFn>(Export("OpenArchive"));
    return fn ? fn(FOwner, path.c_str(), 0) : 0;
}

int TArcDll::CloseArchive(HARC h) {
    auto fn = reinterpret_cast<ArchiverCloseFn>(Export("CloseArchive"));
    return fn ? fn(h) : 1;
}

bool TArcDll::CheckArchive(const std::string& path) {
    auto fn = reinterpret_cast<ArchiverCheckFn>(Export("CheckArchive"));
    return fn ? fn(path.c_str(), 0) != 0 : false;
}

int TArcDll::GetFileCount(const std::string& path) {
    auto fn = reinterpret_cast<ArchiverCountFn>(Export("GetFileCount"));
    return fn ? fn(path.c_str()) : -1;
}

int TArcDll::FindFirst(HARC h, TEntryRow& row) {
    auto fn = reinterpret_cast<ArchiverFindFirstFn>(Export("FindFirst"));
    if (!fn) return 1;
    TEntryInfo info{};  // a fresh buffer per call
    int r = fn(h, "*.*", &info);
    if (r == 0) {
        EntryToRow(row, info, FKind);
        WidenSizes(h, row);
    }
    return r;
}

const TArcDll::ListingExports& TArcDll::Listing() {
    void* library = KindRow(FKind) ? FDll[static_cast<std::size_t>(FKind)] : nullptr;
    if (FListing.Library != library || FListing.Kind != FKind) {
        FListing.Library = library;
        FListing.Kind = FKind;
        FListing.FindNext = reinterpret_cast<ArchiverFindNextFn>(Export("FindNext"));
        FListing.Size64 = reinterpret_cast<ArchiverGetEntrySize64Fn>(Export("GetEntrySize64"));
    }
    return FListing;
}

int TArcDll::FindNext(HARC h, TEntryRow& row) {
    auto fn = Listing().FindNext;
    if (!fn) return 1;
    TEntryInfo info{};
    int r = fn(h, &info);
    if (r == 0) {
        EntryToRow(row, info, FKind);
        WidenSizes(h, row);
    }
    return r;
}

int TArcDll::RunCommand(const std::string& command, char* buffer, std::uint32_t size) {
    auto fn = reinterpret_cast<ArchiverCommandFn>(Export(""));
    if (!fn) return kNoLibrary;
    return fn(nullptr, command.c_str(), buffer, size);
}

void TArcDll::WidenSizes(HARC h, TEntryRow& row) {
    std::uint64_t original = 0, compressed = 0;
    auto fn = Listing().Size64;
    if (!fn || fn(h, &original, &compressed) != 0) return;
    // Beyond what a row can hold the record's own value stays: no size is ever shown negative.
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(INT64_MAX);
    if (original <= kMax) row.OrgSize = static_cast<std::int64_t>(original);
    if (compressed <= kMax) row.CompSize = static_cast<std::int64_t>(compressed);
}

bool TArcDll::GetEntrySize64(HARC h, std::uint64_t& original, std::uint64_t& compressed) {
    auto fn = reinterpret_cast<ArchiverGetEntrySize64Fn>(Export("GetEntrySize64"));
    return fn && fn(h, &original, &compressed) == 0;
}

int TArcDll::SetProgress(TArchiverProgress callback, void* user) {
    auto fn = reinterpret_cast<ArchiverSetProgressFn>(Export("SetProgress"));
    return fn ? fn(callback, user) : -1;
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

TArcDll::Printed TArcDll::PrintMemberResult(const std::string& archive, const std::string& member,
                                            const std::string& password) {
    Printed printed;
    std::string command = PrintCommand(FKind, archive, member);
    if (command.empty()) {
        printed.Result = KindRow(FKind) ? kNoCommand : kNoLibrary;
        return printed;
    }
    if (!Export("")) {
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

std::string TArcDll::PrintMember(const std::string& archive, const std::string& member) {
    return PrintMemberResult(archive, member).Text;
}

int TArcDll::DeleteMembers(const std::string& archive, const std::string& memberList, std::string* output) {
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

int TArcDll::ExtractArchive(const std::string& archive, const std::string& folder, const std::string& memberList,
                            std::string* output, const std::string& password) {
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
