#pragma once
// Command lines for the archiver libraries' command entry. Every text put between quotes has its
// quotes doubled, the libraries' escape, so no archive or member name can add arguments.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::string QuoteText(std::string_view text);  // "text" with inner quotes doubled
// Appends the password switch and a blank: "-p" outside the quotes, the password quoted like any
// text. Written in place, with room made first, so no copy of the password is left behind in
// freed memory (the command is wiped after use).
void AppendPasswordSwitch(std::string& command, std::string_view password);
// Overwrites the bytes of `secret` (a password, or a command line holding one), then empties it.
void Wipe(std::string& secret);
std::string MemberList(const std::vector<std::string>& names);  // "a" "b" : each quoted, each followed by a blank

// The command for a kind, or an empty text where the kind has none.
std::string PrintCommand(std::int32_t kind, std::string_view archive, std::string_view member);
std::string DeleteCommand(std::int32_t kind, std::string_view archive, std::string_view memberList);
std::string ExtractCommand(std::int32_t kind, std::string_view archive, std::string_view folder);
std::string TestCommand(std::int32_t kind, std::string_view archive);
