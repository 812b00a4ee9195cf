#include "CommandLine.h"

#include "Reasons.h"

namespace arc {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the token starting at `p` ends, and whether its quotes close. The token's text is never
// longer than this stretch.
const char* TokenEnd(const char* p, bool& closed) {
    closed = true;
    while (*p && !IsBlank(*p)) {
        if (*p != '"') {
            ++p;
            continue;
        }
        ++p;
        for (;; ++p) {
            if (!*p) {
                closed = false;
                return p;
            }
            if (*p == '"') {
                if (p[1] == '"') {
                    ++p;
                    continue;
                }
                ++p;
                break;
            }
        }
    }
    return p;
}

}  // namespace

bool Tokenize(const char* line, std::vector<Token>& tokens, std::string& reason) {
    WipeTokens(tokens);
    if (!line) {
        reason = Reason(Why::NoCommandLine);
        return false;
    }
    // At most one token per run of non-blanks: reserved once, the list never moves its texts.
    std::size_t runs = 0;
    for (const char* q = line; *q; ++q)
        if (!IsBlank(*q) && (q == line || IsBlank(q[-1]))) ++runs;
    tokens.reserve(runs);
    const char* p = line;
    while (true) {
        while (*p && IsBlank(*p)) ++p;
        if (!*p) break;
        bool closed = true;
        const char* end = TokenEnd(p, closed);
        if (!closed) {
            WipeTokens(tokens);
            reason = Reason(Why::QuoteNotClosed);
            return false;
        }
        Token& t = tokens.emplace_back();
        t.text.reserve(static_cast<std::size_t>(end - p));
        // A token runs to the next blank outside quotes; quoted stretches may sit anywhere in it.
        while (p < end) {
            if (*p == '"') {
                if (!t.quoted) t.quotedAt = t.text.size();
                t.quoted = true;
                ++p;
                while (*p != '"' || p[1] == '"') {
                    if (*p == '"') ++p;  // "" stands for one quote
                    t.text += *p++;
                }
                ++p;
            } else {
                t.text += *p++;
            }
        }
    }
    return true;
}

void WipeTokens(std::vector<Token>& tokens) {
    for (Token& t : tokens) Wipe(t.text.data(), t.text.capacity());
    tokens.clear();
}

bool IsPasswordSwitch(const Token& t) {
    return t.text.size() >= 2 && t.text[0] == '-' && (t.text[1] == 'p' || t.text[1] == 'P') &&
           (!t.quoted || t.quotedAt >= 2);
}

bool ParseCommand(const char* line, Command& command, std::string& reason) {
    command = Command{};
    std::vector<Token> tokens;
    if (!Tokenize(line, tokens, reason)) return false;
    if (tokens.empty()) {
        reason = Reason(Why::EmptyCommandLine);
        return false;
    }
    // The first token is the command word even when it starts with "-" ("-x", "-p").
    command.word = tokens[0].text;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (IsPasswordSwitch(t)) {
            command.password.Assign(std::string_view(t.text).substr(2));
            ++command.passwordSwitches;
        } else if (!t.quoted && t.text.size() > 1 && t.text[0] == '-') {
            command.switches.push_back(t.text);
        } else {
            command.args.push_back(t.text);
        }
    }
    WipeTokens(tokens);
    return true;
}

}  // namespace arc
