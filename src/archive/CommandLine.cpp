#include "archive/CommandLine.h"

#include "archive/TEntryRow.h"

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

std::string MemberList(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += QuoteText(n) + ' ';
    return out;
}

std::string PrintCommand(std::int32_t kind, std::string_view archive, std::string_view member) {
    switch (kind) {
        case akLzh: return "p " + QuoteText(archive) + " " + QuoteText(member);
        case akZip: return "-p " + QuoteText(archive) + " " + QuoteText(member);
        case akArj: return "p " + QuoteText(archive) + " " + QuoteText(member);
        default: return std::string();
    }
}

std::string DeleteCommand(std::int32_t kind, std::string_view archive, std::string_view memberList) {
    if (kind != akLzh) return std::string();
    return "d -d1 " + QuoteText(archive) + " " + std::string(memberList);
}

std::string ExtractCommand(std::int32_t kind, std::string_view archive, std::string_view folder) {
    switch (kind) {
        case akLzh: return "x -d1 " + QuoteText(archive) + " " + QuoteText(folder) + " ";
        case akZip:
        case akCab: return "-x " + QuoteText(archive) + " " + QuoteText(folder) + " ";
        case akArj: return "x " + QuoteText(archive) + " " + QuoteText(folder) + " ";
        default: return std::string();
    }
}
