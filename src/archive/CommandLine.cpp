#include "archive/CommandLine.h"

#include "archive/ArcKinds.h"

std::string QuoteText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

void AppendPasswordSwitch(std::string& command, std::string_view password) {
    command.reserve(command.size() + 2 * password.size() + 8);
    command += "-p\"";
    for (char c : password) {
        if (c == '"') command += '"';
        command += c;
    }
    command += "\" ";
}

void Wipe(std::string& secret) {
    // Through a volatile pointer, so the stores are not dropped as dead before the release.
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

std::string MemberList(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += QuoteText(n) + ' ';
    return out;
}

namespace {
// The template with its placeholders filled in; the texts are quoted as they go in, except the
// member list, which comes quoted already.
std::string Fill(std::string_view pattern, std::string_view archive, std::string_view second) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        switch (pattern[++i]) {
            case 'a':
                out += QuoteText(archive);
                break;
            case 'm':
            case 'f':
                out += QuoteText(second);
                break;
            case 'l':
                out += second;
                break;
            default:
                out += '%', out += pattern[i];
                break;
        }
    }
    return out;
}

std::string Command(std::string_view ArcKindRow::*which, std::int32_t kind, std::string_view archive,
                    std::string_view second) {
    const ArcKindRow* row = KindRow(kind);
    if (!row || (row->*which).empty()) return std::string();
    return Fill(row->*which, archive, second);
}
}  // namespace

std::string PrintCommand(std::int32_t kind, std::string_view archive, std::string_view member) {
    return Command(&ArcKindRow::Print, kind, archive, member);
}

std::string DeleteCommand(std::int32_t kind, std::string_view archive, std::string_view memberList) {
    return Command(&ArcKindRow::Delete, kind, archive, memberList);
}

std::string ExtractCommand(std::int32_t kind, std::string_view archive, std::string_view folder) {
    return Command(&ArcKindRow::Extract, kind, archive, folder);
}

std::string TestCommand(std::int32_t kind, std::string_view archive) {
    return Command(&ArcKindRow::Test, kind, archive, {});
}
