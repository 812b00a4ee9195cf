#pragma once
// The command language of the command entry: blank-separated tokens, where a token in double
// quotes may hold blanks, is never a switch, and "" inside quotes stands for one quote.
#include <string>
#include <vector>

namespace arc {

struct Token {
    std::string text;
    bool quoted = false;  // any part of it stood in quotes: never a switch
};

// Splits a command line. False (with a reason) when a quote is left open: a line cut short
// must not run with whatever its last argument happens to be.
bool Tokenize(const char* line, std::vector<Token>& tokens, std::string& reason);

// A parsed command: the command word, the switches (unquoted tokens after the word that start
// with "-") and the plain arguments in order.
struct Command {
    std::string word;
    std::vector<std::string> switches;
    std::vector<std::string> args;
};

bool ParseCommand(const char* line, Command& command, std::string& reason);

}  // namespace arc
