// libFuzzer target: any bytes as a command line for the command entry. Besides surviving them, the
// tokenizer must agree with how the program quotes names: every token it returns, put back in
// quotes with its quotes doubled, must come back as exactly that token.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace {

std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The entry takes a NUL-terminated line; an embedded NUL simply ends it.
    const std::string line(reinterpret_cast<const char*>(data), size);

    std::vector<arc::Token> tokens;
    std::string reason;
    const bool ok = arc::Tokenize(line.c_str(), tokens, reason);
    if (!ok && reason.empty()) std::abort();  // every refusal says why

    arc::Command command;
    std::string why;
    // A command needs at least its word; otherwise it parses exactly when it tokenizes.
    if (arc::ParseCommand(line.c_str(), command, why) != (ok && !tokens.empty())) std::abort();

    if (ok) {
        std::string again;
        for (const arc::Token& t : tokens) again += Quote(t.text) + " ";
        std::vector<arc::Token> back;
        if (!arc::Tokenize(again.c_str(), back, reason)) std::abort();
        if (back.size() != tokens.size()) std::abort();
        for (std::size_t i = 0; i < back.size(); ++i)
            if (back[i].text != tokens[i].text || !back[i].quoted) std::abort();
    }
    return 0;
}
