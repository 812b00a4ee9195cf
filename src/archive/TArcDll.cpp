#include "archive/TArcDll.h"

#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "archive/CommandLine.h"
#include "platform/Library.h"

namespace {
const char* const kOpen[4] = {"UnlhaOpenArchive", "UnZipOpenArchive", "CabOpenArchive", "UnarjOpenArchive"};
const char* const kClose[4] = {"UnlhaCloseArchive", "UnZipCloseArchive", "CabCloseArchive", "UnarjCloseArchive"};
const char* const kCheck[4] = {"UnlhaCheckArchive", "UnZipCheckArchive", "CabCheckArchive", "UnarjCheckArchive"};
const char* const kCount[4] = {"UnlhaGetFileCount", "UnZipGetFileCount", "CabGetFileCount", "UnarjGetFileCount"};
const char* const kFirst[4] = {"UnlhaFindFirst", "UnZipFindFirst", "CabFindFirst", "UnarjFindFirst"};
const char* const kNext[4] = {"UnlhaFindNext", "UnZipFindNext", "CabFindNext", "UnarjFindNext"};
const char* const kCommand[4] = {"Unlha", "UnZip", "Cab", "Unarj"};
const char* const kExtensions[4] = {"LZH", "ZIP", "CAB", "ARJ"};

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (x != y) return false;
    }
    return i == a.size() && b[i] == '\0';
}

// Only a regular file can be an archive: a FIFO or a device named like one would block the
// library's first read for ever.
bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

TArcDll::TArcDll(const std::vector<std::string>& folders, bool standardSearch) {
    for (int k = 0; k < 4; ++k) {
        FDll[k] = Library::Load(folders, kLibraryFiles[k], standardSearch);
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
    for (int k = 0; k < 4; ++k)
        if (EqualsIgnoringCase(ext, kExtensions[k])) return k;
    return akNone;
}

bool TArcDll::SelectKind(const std::string& path) {
    std::int32_t kind = KindOfName(path);
    if (kind != akNone && !FLoaded[kind]) kind = akNone;
    FKind = kind;
    return kind != akNone;
}

void* TArcDll::Export(const char* const (&names)[4]) const {
    if (FKind < akLzh || FKind > akArj || !FDll[FKind]) return nullptr;
    return Library::Symbol(FDll[FKind], names[FKind]);
}

HARC TArcDll::OpenArchive(const std::string& path) {
    if (FKind < akLzh || FKind > akArj || !FDll[FKind]) return 0;
    if (!IsFile(path)) return 0;
    auto fn = reinterpret_cast<ArchiverOpenFn>(Export(kOpen));
    return fn ? fn(FOwner, path.c_str(), 0) : 0;
}

int TArcDll::CloseArchive(HARC h) {
    auto fn = reinterpret_cast<ArchiverCloseFn>(Export(kClose));
    return fn ? fn(h) : 1;
}

bool TArcDll::CheckArchive(const std::string& path) {
    auto fn = reinterpret_cast<ArchiverCheckFn>(Export(kCheck));
    return fn ? fn(path.c_str(), 0) != 0 : false;
}

int TArcDll::GetFileCount(const std::string& path) {
    auto fn = reinterpret_cast<ArchiverCountFn>(Export(kCount));
    return fn ? fn(path.c_str()) : -1;
}

int TArcDll::FindFirst(HARC h, TEntryRow& row) {
    auto fn = reinterpret_cast<ArchiverFindFirstFn>(Export(kFirst));
    if (!fn) return 1;
    TEntryInfo info{};  // a fresh buffer per call
    int r = fn(h, "*.*", &info);
    if (r == 0) EntryToRow(row, info, FKind);
    return r;
}

int TArcDll::FindNext(HARC h, TEntryRow& row) {
    auto fn = reinterpret_cast<ArchiverFindNextFn>(Export(kNext));
    if (!fn) return 1;
    TEntryInfo info{};
    int r = fn(h, &info);
    if (r == 0) EntryToRow(row, info, FKind);
    return r;
}

int TArcDll::RunCommand(const std::string& command, char* buffer, std::uint32_t size) {
    auto fn = reinterpret_cast<ArchiverCommandFn>(Export(kCommand));
    if (!fn) return -1;
    return fn(nullptr, command.c_str(), buffer, size);
}

std::string TArcDll::PrintMember(const std::string& archive, const std::string& member) {
    const std::string command = PrintCommand(FKind, archive, member);
    if (command.empty() || !Export(kCommand)) return std::string();
    // Zeroed past the size the library is told, so the text always ends inside the buffer.
    std::unique_ptr<char[]> buffer(new char[kPrintBufferSize]());
    RunCommand(command, buffer.get(), kPrintLimit);
    return std::string(buffer.get(), strnlen(buffer.get(), kPrintBufferSize));
}

int TArcDll::DeleteMembers(const std::string& archive, const std::string& memberList) {
    // An empty list would leave a bare "d" line whose meaning is the library's guess.
    if (memberList.empty()) return -1;
    const std::string command = DeleteCommand(FKind, archive, memberList);
    if (command.empty()) return -1;
    char buffer[kCommandBufferSize] = {};
    return RunCommand(command, buffer, sizeof buffer);
}

int TArcDll::ExtractArchive(const std::string& archive, const std::string& folder, const std::string& memberList) {
    std::string command = ExtractCommand(FKind, archive, folder);
    if (command.empty()) return -1;
    command += memberList;
    char buffer[kCommandBufferSize] = {};
    return RunCommand(command, buffer, sizeof buffer);
}
