#pragma once
// What the user reads about an archiver library's answer: a Japanese reason for each result code,
// and the reason a member printed for the viewer gave no text. The library's own one-line reason
// (its output text) is shown beside these; it names the member and what went wrong with it.
#include <cstdint>
#include <string>
#include <string_view>

// The reason for result `code` of a library command; "" for 0. Codes the libraries do not define
// read as unknown, with the number.
std::string ResultReason(int code);

// Why printing `member` of an archive of `kind` gave no text to show: the print result `result`,
// the library's one-line reason `libraryLine`, and the member's size as listed.
std::string EmptyPrintReason(std::int32_t kind, int result, const std::string& libraryLine, std::int64_t memberSize);

// The first `maxLines` lines of a library's output text, each trimmed; the rest counted in one
// more line. Empty lines are dropped.
std::string OutputLines(std::string_view output, int maxLines = 8);
