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

}  // namespace
