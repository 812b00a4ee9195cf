#pragma once
// The command language of the command entry: blank-separated tokens, where a token in double
// quotes may hold blanks, is never a switch, and "" inside quotes stands for one quote. The one
// exception is the password switch: "-p" outside quotes followed by the password, which may be
// quoted (-p"my pass"), so that any password can be sent.
#include <cstddef>
#include <string>
#include <vector>

#include "Secret.h"

namespace arc {

struct Token {
    std::string text;
    bool quoted = false;                       // any part of it stood in quotes: never a switch (but see -p)
    std::size_t quotedAt = std::string::npos;  // where in `text` the first quoted part begins
};

// Splits a command line. False (with a reason) when a quote is left open: a line cut short
// must not run with whatever its last argument happens to be. Each token's text is made in
// place at its final size, so no stray copy of a password is left in freed memory.
bool Tokenize(const char* line, std::vector<Token>& tokens, std::string& reason);

// Overwrites every token's text, then empties the list.
void WipeTokens(std::vector<Token>& tokens);

// A parsed command: the command word, the switches (unquoted tokens after the word that start
// with "-"), the plain arguments in order, and the password of the -p switch, which is never
// among the switches.
struct Command {
    std::string word;
    std::vector<std::string> switches;
    std::vector<std::string> args;
    Secret password;           // the last -p switch's password (may be empty: "-p" alone)
    int passwordSwitches = 0;  // how many -p switches the line had
};

// True for a token that is the password switch: "-p" or "-P" outside quotes, then the password.
bool IsPasswordSwitch(const Token& token);

bool ParseCommand(const char* line, Command& command, std::string& reason);

}  // namespace arc
