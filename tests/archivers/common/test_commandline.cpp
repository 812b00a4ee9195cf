#include <gtest/gtest.h>

#include "CommandLine.h"

namespace {

struct TokCase {
    const char* line;
    std::vector<std::string> texts;
    std::vector<bool> quoted;
};

TEST(Tokenize, Table) {
    const TokCase cases[] = {
        {"", {}, {}},
        {"   ", {}, {}},
        {"x -d1 \"a b.lzh\" \"/tmp/d/\" ", {"x", "-d1", "a b.lzh", "/tmp/d/"}, {false, false, true, true}},
        // A doubled quote inside quotes is one quote character.
        {"p \"say \"\"hi\"\".lzh\" \"m\"", {"p", "say \"hi\".lzh", "m"}, {false, true, true}},
        // A quoted text that looks like a switch is still an argument.
        {"d \"-d1\" \"-rf\"", {"d", "-d1", "-rf"}, {false, true, true}},
        // Quoted stretches join with what touches them.
        {"a\"b c\"d e", {"ab cd", "e"}, {true, false}},
        {"\"\"", {""}, {true}},
        {"x\t\"tab\"\r\n", {"x", "tab"}, {false, true}},
        // Japanese text passes through unchanged.
        {"p \"表ソ.lzh\" \"能.txt\"", {"p", "表ソ.lzh", "能.txt"}, {false, true, true}},
    };
    for (const auto& c : cases) {
        std::vector<arc::Token> tokens;
        std::string reason;
        ASSERT_TRUE(arc::Tokenize(c.line, tokens, reason)) << c.line;
        ASSERT_EQ(tokens.size(), c.texts.size()) << c.line;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            EXPECT_EQ(tokens[i].text, c.texts[i]) << c.line;
            EXPECT_EQ(tokens[i].quoted, c.quoted[i]) << c.line;
        }
    }
}

TEST(Tokenize, OpenQuoteIsAnError) {
    for (const char* line : {"p \"a.lzh", "x \"a.lzh\" \"dest", "p \"a\"\"", "\""}) {
        std::vector<arc::Token> tokens;
        std::string reason;
        EXPECT_FALSE(arc::Tokenize(line, tokens, reason)) << line;
        EXPECT_FALSE(reason.empty());
    }
    std::vector<arc::Token> tokens;
    std::string reason;
    EXPECT_FALSE(arc::Tokenize(nullptr, tokens, reason));
}

TEST(ParseCommand, WordSwitchesArguments) {
    arc::Command c;
    std::string reason;
    ASSERT_TRUE(arc::ParseCommand("-x \"a.zip\" \"/d/\" -o \"-n\" ", c, reason));
    EXPECT_EQ(c.word, "-x");
    EXPECT_EQ(c.switches, std::vector<std::string>{"-o"});
    EXPECT_EQ(c.args, (std::vector<std::string>{"a.zip", "/d/", "-n"}));
    EXPECT_FALSE(arc::ParseCommand("  ", c, reason));
}

// -p and the rest of the token is the password; only the "-p" itself must stand outside quotes,
// so a password with blanks or quotes goes in quoted the way the program quotes any text.
TEST(ParseCommand, PasswordSwitch) {
    struct {
        const char* line;
        const char* password;
        int switches;
        std::vector<std::string> args;
    } cases[] = {
        {"x -psecret \"a\" \"d/\"", "secret", 1, {"a", "d/"}},
        {"x -Psecret \"a\"", "secret", 1, {"a"}},
        {"x -p\"my pass\" \"a\"", "my pass", 1, {"a"}},
        {"x -p\"say \"\"hi\"\"\" \"a\"", "say \"hi\"", 1, {"a"}},
        {"x -pa\" b\"c \"a\"", "a bc", 1, {"a"}},
        {"x -p\"-d1\" \"a\"", "-d1", 1, {"a"}},
        {"x -p\"表 ソ\" \"a\"", "表 ソ", 1, {"a"}},
        {"x -p \"a\"", "", 1, {"a"}},
        {"x -p\"\" \"a\"", "", 1, {"a"}},
        {"x -pone -ptwo \"a\"", "two", 2, {"a"}},
        // Quoted from its first character: an argument, as every quoted token.
        {"x \"-psecret\" \"a\"", "", 0, {"-psecret", "a"}},
        {"x -\"p\"secret \"a\"", "", 0, {"-psecret", "a"}},
        // The command word is never the switch.
        {"-p \"a\" \"m\"", "", 0, {"a", "m"}},
    };
    for (const auto& c : cases) {
        arc::Command cmd;
        std::string reason;
        ASSERT_TRUE(arc::ParseCommand(c.line, cmd, reason)) << c.line;
        EXPECT_EQ(cmd.password.View(), c.password) << c.line;
        EXPECT_EQ(cmd.passwordSwitches, c.switches) << c.line;
        EXPECT_EQ(cmd.args, c.args) << c.line;
        EXPECT_TRUE(cmd.switches.empty()) << c.line;  // never among the switches
    }
}

}  // namespace
