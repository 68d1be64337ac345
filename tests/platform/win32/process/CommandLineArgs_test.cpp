// Splitting command lines by the original platform's rules, and quoting
// arguments so that they split back.
#include "platform/win32/process/CommandLineArgs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::u16string>;

struct SplitCase {
    const char16_t* line;
    Args arguments;
};

// The published examples of the C runtime's argument parsing, each after a
// program token "p", plus the program-token rule.
const SplitCase kSplitCases[] = {
    {uR"(p "a b c" d e)", {u"p", u"a b c", u"d", u"e"}},
    {uR"(p "ab\"c" "\\" d)", {u"p", uR"(ab"c)", uR"(\)", u"d"}},
    {uR"(p a\\\b d"e f"g h)", {u"p", uR"(a\\\b)", u"de fg", u"h"}},
    {uR"(p a\\\"b c d)", {u"p", uR"(a\"b)", u"c", u"d"}},
    {uR"(p a\\\\"b c" d e)", {u"p", uR"(a\\b c)", u"d", u"e"}},
    {uR"(p -o"x y")", {u"p", u"-ox y"}},
    // Two quotes inside quotes are one literal quote, and the quoting goes on.
    {uR"(p a"b"" c d)", {u"p", uR"(ab" c d)"}},
    {uR"(p "say ""hi""")", {u"p", uR"(say "hi")"}},
    {uR"(p """" x)", {u"p", uR"(")", u"x"}},
    {uR"(p "a\\""b")", {u"p", uR"(a\"b)"}},
    // Outside quotes the first quote opens them and the second closes them.
    {uR"(p a""b c)", {u"p", u"ab", u"c"}},
    // The program: backslashes are literal, a quoted one ends at its quote.
    {uR"("C:\x\" arg)", {uR"(C:\x\)", u"arg"}},
    {uR"("C:\Program Files\7z" x)", {uR"(C:\Program Files\7z)", u"x"}},
    {uR"(C:\x\"y z)", {uR"(C:\x\"y)", u"z"}},
    {uR"(  prog	 a	b  )", {u"prog", u"a", u"b"}},
    // Shell characters are plain text.
    {uR"(p a|b ;c $(d) >e)", {u"p", u"a|b", u";c", u"$(d)", u">e"}},
    // An open quote runs to the end; an empty quoted argument stays.
    {uR"(p "a b)", {u"p", u"a b"}},
    {uR"(p "" x)", {u"p", u"", u"x"}},
    {u"", {}},
    {u"   ", {}},
};

std::string Hex(const std::u16string& text)
{
    std::string hex;
    char unit[8];
    for (char16_t c : text) {
        std::snprintf(unit, sizeof unit, "%04X ", static_cast<unsigned>(c));
        hex += unit;
    }
    return hex;
}

TEST(CommandLineArgsTest, SplitsByTheRuntimeRules)
{
    for (const SplitCase& c : kSplitCases) {
        EXPECT_EQ(win32::SplitCommandLine(c.line), c.arguments) << Hex(c.line);
    }
}

TEST(CommandLineArgsTest, QuotesOnlyWhereNeeded)
{
    EXPECT_EQ(win32::QuoteCommandLineArgument(u"plain"), u"plain");
    EXPECT_EQ(win32::QuoteCommandLineArgument(uR"(a\b)"), uR"(a\b)");
    EXPECT_EQ(win32::QuoteCommandLineArgument(u""), u"\"\"");
    EXPECT_EQ(win32::QuoteCommandLineArgument(u"a b"), u"\"a b\"");
    EXPECT_EQ(win32::QuoteCommandLineArgument(uR"(a\ b\)"), uR"("a\ b\\")");
    EXPECT_EQ(win32::QuoteCommandLineArgument(uR"(a\"b)"), uR"("a\\\"b")");
}

// A program splits back as it was quoted; one that no line can hold has no
// form.
TEST(CommandLineArgsTest, ProgramsQuoteSoThatTheySplitBack)
{
    const struct {
        const char16_t* program;
        std::optional<std::u16string> quoted;
    } cases[] = {
        {u"plain", u"plain"},
        {uR"(C:\x\)", uR"(C:\x\)"},
        {uR"(C:\my dir\)", uR"("C:\my dir\")"},
        {u"", u"\"\""},
        {uR"(a"b)", uR"(a"b)"},
        {uR"(a"b c)", std::nullopt},
        {uR"("ab)", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<std::u16string> quoted = win32::QuoteCommandLineProgram(c.program);
        EXPECT_EQ(quoted, c.quoted) << Hex(c.program);
        if (quoted) {
            EXPECT_EQ(win32::SplitCommandLine(*quoted + u" x"), (Args{c.program, u"x"})) << Hex(*quoted);
        }
    }
}

// Any argument quoted and joined splits back to itself: a fixed number of
// random arguments over the characters that matter.
TEST(CommandLineArgsTest, QuotedArgumentsSplitBack)
{
    const char16_t alphabet[] = {u'a', u'\\', u'"', u' ', u'\t', u'\u4E2D'};
    std::mt19937 random(20261216);
    for (int round = 0; round < 2000; ++round) {
        // The program too, where it has a form.
        std::u16string program;
        const int programLength = static_cast<int>(random() % 6);
        for (int j = 0; j < programLength; ++j)
            program += alphabet[random() % (sizeof alphabet / sizeof alphabet[0])];
        const std::optional<std::u16string> quotedProgram = win32::QuoteCommandLineProgram(program);
        if (!quotedProgram)
            program = u"prog";
        Args arguments{program};
        std::u16string line = quotedProgram.value_or(u"prog");
        const int count = static_cast<int>(random() % 4) + 1;
        for (int i = 0; i < count; ++i) {
            std::u16string argument;
            const int length = static_cast<int>(random() % 8);
            for (int j = 0; j < length; ++j)
                argument += alphabet[random() % (sizeof alphabet / sizeof alphabet[0])];
            arguments.push_back(argument);
            line += u' ' + win32::QuoteCommandLineArgument(argument);
        }
        ASSERT_EQ(win32::SplitCommandLine(line), arguments) << Hex(line);
    }
}

}  // namespace
