#include "CommandLine.h"

namespace arc {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

bool Tokenize(const char* line, std::vector<Token>& tokens, std::string& reason) {
    tokens.clear();
    if (!line) {
        reason = "no command line";
        return false;
    }
    const char* p = line;
    while (true) {
        while (*p && IsBlank(*p)) ++p;
        if (!*p) break;
        Token t;
        // A token runs to the next blank outside quotes; quoted stretches may sit anywhere in it.
        while (*p && !IsBlank(*p)) {
            if (*p == '"') {
                t.quoted = true;
                ++p;
                while (true) {
                    if (!*p) {
                        reason = "a quotation mark is not closed";
                        return false;
                    }
                    if (*p == '"') {
                        if (p[1] == '"') {
                            t.text += '"';
                            p += 2;
                            continue;
                        }
                        ++p;
                        break;
                    }
                    t.text += *p++;
                }
            } else {
                t.text += *p++;
            }
        }
        tokens.push_back(std::move(t));
    }
    return true;
}

bool ParseCommand(const char* line, Command& command, std::string& reason) {
    command = Command{};
    std::vector<Token> tokens;
    if (!Tokenize(line, tokens, reason)) return false;
    if (tokens.empty()) {
        reason = "empty command line";
        return false;
    }
    // The first token is the command word even when it starts with "-" ("-x", "-p").
    command.word = tokens[0].text;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (!t.quoted && t.text.size() > 1 && t.text[0] == '-')
            command.switches.push_back(t.text);
        else
            command.args.push_back(t.text);
    }
    return true;
}

}  // namespace arc
