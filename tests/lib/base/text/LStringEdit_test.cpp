// Substrings, search, trimming, replacing and splitting of the text classes.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/text/LString.h"
#include "tests/support/wide_text.h"

using namespace std::string_literals;

namespace {

using Pieces = std::vector<std::string>;
using WidePieces = std::vector<std::u16string>;

const std::string& Bytes(const std::string& s) { return s; }
const std::u16string& Units(const std::u16string& s) { return s; }

// ASCII (and NUL-bearing) texts in both widths, one text or a list.
std::u16string Widened(const std::string& s) { return testsupport::Wide(s); }
WidePieces Widened(const Pieces& pieces)
{
    WidePieces out;
    for (const auto& p : pieces)
        out.push_back(Widened(p));
    return out;
}

// ---- Substrings ------------------------------------------------------------------------------------

struct MidCase {
    int start;
    int count;
    const char* result;
};

TEST(LStringEditTest, MidIsOneBasedAndClips)
{
    const MidCase cases[] = {
        {2, 3, "bcd"},
        {0, 3, "abc"},   // a start below 1 counts as 1...
        {-5, 3, "abc"},  // ...without reducing the count
        {5, 10, "ef"},
        {6, 1, "f"},
        {7, 1, ""},
        {2, 0, ""},
        {2, -1, ""},
        {1, INT_MAX, "abcdef"},
        {INT_MIN, 2, "ab"},
        {INT_MAX, 1, ""},
    };
    const LStringA a("abcdef");
    const LStringW w(u"abcdef");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.count));
        EXPECT_EQ(Bytes(a.Mid(c.start, c.count)), c.result);
        EXPECT_EQ(Units(w.Mid(c.start, c.count)), Widened(c.result));
    }
}

struct EndCase {
    int count;
    const char* left;
    const char* right;
};

TEST(LStringEditTest, LeftAndRightClip)
{
    const EndCase cases[] = {
        {2, "ab", "ef"},
        {6, "abcdef", "abcdef"},
        {10, "abcdef", "abcdef"},
        {0, "", ""},
        {-1, "", ""},
        {INT_MAX, "abcdef", "abcdef"},
        {INT_MIN, "", ""},
    };
    const LStringA a("abcdef");
    const LStringW w(u"abcdef");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(Bytes(a.Left(c.count)), c.left);
        EXPECT_EQ(Bytes(a.Right(c.count)), c.right);
        EXPECT_EQ(Units(w.Left(c.count)), Widened(c.left));
        EXPECT_EQ(Units(w.Right(c.count)), Widened(c.right));
    }
    EXPECT_EQ(Bytes(LStringA("a\0b"s, 3).Right(2)), "\0b"s);
}

struct FindCase {
    std::string text;
    std::string what;
    int position;
};

TEST(LStringEditTest, FindIsZeroBasedAndExact)
{
    const FindCase cases[] = {
        {"abcabc", "ca", 2},
        {"abcabc", "abc", 0},
        {"abcabc", "", 0},
        {"", "", 0},
        {"abc", "x", -1},
        {"abc", "abcd", -1},
        {"ABC", "b", -1},       // no case folding, also in wide text
        {"a\0bc"s, "\0b"s, 1},  // the whole argument, NULs included
        {"a\0bc"s, "a\0x"s, -1},
    };
    for (const auto& c : cases) {
        const LStringA a(c.text, static_cast<int>(c.text.size()));
        const LStringA what(c.what, static_cast<int>(c.what.size()));
        EXPECT_EQ(a.Find(what), c.position) << c.text;
        EXPECT_EQ(a.Contains(what), c.position != -1) << c.text;
        const LStringW w(Widened(c.text));
        EXPECT_EQ(w.Find(Widened(c.what)), c.position) << c.text;
        EXPECT_EQ(w.Contains(Widened(c.what)), c.position != -1) << c.text;
    }
}

// ---- Trimming ---------------------------------------------------------------------------------------

struct NarrowTrimCase {
    std::string text;
    char c;
    std::string result;
};

TEST(LStringEditTest, NarrowTrimRightCutsAtTheFirstNul)
{
    const NarrowTrimCase cases[] = {
        {"ab  ", ' ', "ab"},
        {"ab \t", ' ', "ab \t"},
        {"ab\0cd"s, ' ', "ab"},
        {"ab  \0  "s, ' ', "ab"},
        {"   ", ' ', ""},
        {"", ' ', ""},
        {" ab", ' ', " ab"},
        {"abxx", 'x', "ab"},
        {"abx ", 'x', "abx "},
    };
    for (const auto& c : cases) {
        const LStringA a(c.text, static_cast<int>(c.text.size()));
        EXPECT_EQ(Bytes(c.c == ' ' ? a.TrimRight() : a.TrimRight(c.c)), c.result) << c.text;
    }
}

struct WideTrimCase {
    std::u16string text;
    char16_t c;
    std::u16string result;
};

TEST(LStringEditTest, WideTrimRightDropsBlanksThenNulUnits)
{
    const WideTrimCase cases[] = {
        {u"ab  ", u' ', u"ab"},
        {u"ab \0"s, u' ', u"ab "},  // the blanks before the NUL stay
        {u"ab\0 "s, u' ', u"ab"},
        {u"ab\0\0"s, u' ', u"ab"},
        {u"a\0b"s, u' ', u"a\0b"s},  // the whole text, not the C-string view
        {u"abxx\0"s, u'x', u"abxx"},
        {u"abxx", u'x', u"ab"},
        {u"", u' ', u""},
    };
    for (const auto& c : cases) {
        const LStringW w(c.text);
        EXPECT_EQ(Units(c.c == u' ' ? w.TrimRight() : w.TrimRight(c.c)), c.result);
    }
}

TEST(LStringEditTest, DropTrailingNulRemovesOneUnit)
{
    const WideTrimCase cases[] = {
        {u"ab\0\0"s, 0, u"ab\0"s},
        {u"ab", 0, u"ab"},
        {u"", 0, u""},
        {u"\0"s, 0, u""},
    };
    for (const auto& c : cases) {
        LStringW w(c.text);
        w.DropTrailingNul();
        EXPECT_EQ(Units(w), c.result);
    }
}

// ---- Replacing ----------------------------------------------------------------------------------------

struct ReplaceCase {
    std::string text;
    std::string from;
    std::string to;
    std::string result;
    std::optional<std::string> wideResult = std::nullopt;  // where the wide text differs
};

const ReplaceCase kReplaceCases[] = {
    {"aaa", "a", "aa", "aaaaaa"},  // inserted text is not searched again
    {"hello world", "o", "0", "hell0 w0rld"},
    {"abab", "ab", "", ""},
    {"abc", "", "x", "abc"},  // an empty from changes nothing
    {"abc", "x", "y", "abc"},
    // Line-ending mode.
    {"one\r\n\r\ntwo  \n", "\r\n", "<br>", "one<br>two  <br>"},
    {"one\ntwo  ", "\r\n", "<br>", "one<br>two"},
    {"\nx", "\r\n", "<br>", "x"},
    {"a\rb", "\n", "|", "a\rb"},  // a lone CR stays
    {"a\r\rb\n", "\n", "|", "a\r\rb|"},
    {"a\n\nb", "\n", "\r\n", "a\r\nb"},  // \n -> \r\n also drops blank lines
    {"\n\n\n", "\n", "|", ""},
    // The narrow last line is cut at its NUL; the wide one only loses NUL units
    // at its end.
    {"a\nb\0c"s, "\n", "|", "a|b", "a|b\0c"s},
    {"a\nb \0"s, "\n", "|", "a|b", "a|b "},
    {"a\nb  c  ", "\n", "|", "a|b  c"},
    {"a\nb", "\n\0x"s, "|", "a|b"},  // the mode test reads the C-string view
};

TEST(LStringEditTest, NarrowReplace)
{
    for (const auto& c : kReplaceCases) {
        const LStringA a(c.text, static_cast<int>(c.text.size()));
        const LStringA from(c.from, static_cast<int>(c.from.size()));
        const LStringA to(c.to, static_cast<int>(c.to.size()));
        EXPECT_EQ(Bytes(a.Replace(from, to)), c.result) << c.text;
        EXPECT_EQ(Bytes(a), c.text);
    }
}

TEST(LStringEditTest, WideReplace)
{
    for (const auto& c : kReplaceCases) {
        const LStringW w(Widened(c.text));
        EXPECT_EQ(Units(w.Replace(Widened(c.from), Widened(c.to))), Widened(c.wideResult.value_or(c.result))) << c.text;
    }
    // Pieces are joined with +=: a line's final NUL unit, and a NUL ending to
    // before the next line, are dropped; one ending the text stays.
    const LStringW w(u"ab\0\ncd"s);
    EXPECT_EQ(Units(w.Replace(u"\n", u"|")), u"ab|cd");
    EXPECT_EQ(Units(LStringW(u"a\nb").Replace(u"\n", u"|\0"s)), u"a|b");
    EXPECT_EQ(Units(LStringW(u"a\n").Replace(u"\n", u"|\0"s)), u"a|\0"s);
    // The general mode searches exactly.
    EXPECT_EQ(Units(LStringW(u"aA").Replace(u"A", u"b")), u"ab");
}

// ---- Splitting at a character --------------------------------------------------------------------------

struct SplitCase {
    std::string text;
    unsigned maxCount;
    bool skipEmpty;
    Pieces pieces;
};

TEST(LStringEditTest, NarrowSplitAtACharacter)
{
    // Reference without a limit and with empty pieces: Python str.split(',')
    // after dropping one trailing empty piece.
    const SplitCase cases[] = {
        {"a,b,,c,", 0, false, {"a", "b", "", "c"}},
        {"a,b,,c,", 0, true, {"a", "b", "c"}},
        {"a,b,,c,", 2, false, {"a", "b"}},
        {",", 0, false, {""}},
        {",", 0, true, {}},
        {"", 0, false, {}},
        {"abc", 0, false, {"abc"}},
        {",a", 0, false, {"", "a"}},
        {"a,,", 0, false, {"a", ""}},
        {"a\0,b"s, 0, false, {"a\0"s, "b"}},  // pieces keep their NULs
        {"a,b,c", 1, false, {"a"}},
    };
    for (const auto& c : cases) {
        Pieces out;
        LStringA(c.text, static_cast<int>(c.text.size())).Split(out, ',', c.maxCount, c.skipEmpty);
        EXPECT_EQ(out, c.pieces) << c.text << " max " << c.maxCount << " skip " << c.skipEmpty;
    }
}

TEST(LStringEditTest, PiecesAlreadyInTheVectorCountTowardsTheLimit)
{
    struct Case {
        unsigned maxCount;
        Pieces appended;
    };
    const Case cases[] = {{2, {"a"}}, {3, {"a"}}, {4, {"a", "b"}}, {0, {"a", "b"}}};
    for (const auto& c : cases) {
        Pieces out = {"x", "y"};
        LStringA("a,b").Split(out, ',', c.maxCount, false);
        Pieces expected = {"x", "y"};
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(out, expected) << c.maxCount;

        Pieces byText = {"x", "y"};
        LStringA("a--b").Split(byText, LStringA("--"), c.maxCount, false);
        EXPECT_EQ(byText, expected) << c.maxCount;
    }
}

// ---- Splitting at a text ----------------------------------------------------------------------------------

struct TextSplitCase {
    std::string text;
    std::string separator;
    bool skipEmpty;
    Pieces pieces;
};

TEST(LStringEditTest, NarrowSplitAtAText)
{
    const TextSplitCase cases[] = {
        {"a--b", "--", false, {"a", "b"}},
        {"ab", "--", false, {"ab"}},
        {"a", "--", false, {"a"}},  // shorter than the separator
        {"--", "--", false, {""}},
        {"--", "--", true, {}},
        {"a--", "--", false, {"a"}},
        {"--a", "--", false, {"", "a"}},
        {"a----b", "--", false, {"a", "", "b"}},
        {"a----b", "--", true, {"a", "b"}},
        {"a---b", "--", false, {"a", "-b"}},  // matches do not overlap
        {"", "--", false, {}},
        {"a,b", ",", false, {"a", "b"}},  // one byte: the split at a character
        {"a,b", "", false, {}},           // an empty separator appends nothing
        {"x\0--y"s, "--", false, {"x\0"s, "y"}},
    };
    for (const auto& c : cases) {
        Pieces out;
        LStringA(c.text, static_cast<int>(c.text.size())).Split(out, LStringA(c.separator), 0, c.skipEmpty);
        EXPECT_EQ(out, c.pieces) << c.text << " at " << c.separator << " skip " << c.skipEmpty;
    }
}

TEST(LStringEditTest, SplitFixedCutsWidthBytePieces)
{
    struct Case {
        std::string text;
        int width;
        Pieces pieces;
    };
    const Case cases[] = {
        {"abcde", 2, {"ab", "cd", "e"}},
        {"abcd", 2, {"ab", "cd"}},
        {"a", 2, {"a"}},
        {"ab", 5, {"ab"}},
        {"", 2, {}},
        {"abc", 0, {}},  // a width below 1 appends nothing
        {"abc", -1, {}},
        {"a\0b"s, 1, {"a", "\0"s, "b"}},
    };
    for (const auto& c : cases) {
        Pieces out;
        LStringA(c.text, static_cast<int>(c.text.size())).SplitFixed(out, c.width);
        EXPECT_EQ(out, c.pieces) << c.text << " " << c.width;
    }
}

// ---- Wide splits -----------------------------------------------------------------------------------------------

TEST(LStringEditTest, WideSplitAtACharacter)
{
    const SplitCase cases[] = {
        {"a,b,,c,", 0, false, {"a", "b", "", "c"}},
        {",", 0, false, {""}},
        {"", 0, false, {}},
        {"abc", 0, false, {"abc"}},
        {"a\0,b"s, 0, false, {"a\0"s, "b"}},
    };
    for (const auto& c : cases) {
        WidePieces out;
        LStringW(Widened(c.text)).Split(out, u',');
        EXPECT_EQ(out, Widened(c.pieces)) << c.text;
    }
    // Narrow pieces are converted with code page 54936, each its C-string view.
    Pieces narrow = {"kept"};
    LStringW(u"中,文\0x,"s).Split(narrow, u',');
    EXPECT_EQ(narrow, (Pieces{"kept", "\xD6\xD0", "\xCE\xC4"}));
}

struct WideTextSplitCase {
    std::u16string text;
    std::u16string separator;
    WidePieces pieces;
};

TEST(LStringEditTest, WideSplitAtATextFollowsItsOwnRules)
{
    const WideTextSplitCase cases[] = {
        {u"a--b", u"--", {u"a", u"b"}},
        {u"a--b----c", u"--", {u"a", u"b", u"c"}},
        {u"a----", u"--", {u"a", u""}},  // the final cut may leave an empty piece
        {u"----", u"--", {u""}},
        {u"---", u"--", {u"-"}},
        {u"--a", u"--", {u"a"}},  // empty pieces are always skipped
        {u"x--y--", u"--", {u"x", u"y"}},
        {u"a--b--c", u"--", {u"a", u"b", u"c"}},
        {u"a---b", u"--", {u"a", u"-b"}},
        {u"AB", u"ab", {}},  // equal to the separator, ignoring case
        {u"--", u"--", {}},
        {u"ab", u"--", {u"ab"}},
        {u"a", u"--", {u"a"}},
        {u"", u"--", {u""}},  // the empty text gives one empty piece
        {u"", u",", {u""}},
        {u"a-b", u"-", {u"a", u"b"}},  // one unit: the split at a character
        {u"a--b", u"-", {u"a", u"", u"b"}},
        {u"xAB", u"ab", {u"xAB"}},  // the final cut compares exactly
        {u"abAB", u"ab", {u"AB"}},  // and so does the scan
        {u"abc", u"", {}},
    };
    for (const auto& c : cases) {
        WidePieces out;
        LStringW(c.text).Split(out, LStringW(c.separator));
        EXPECT_EQ(out, c.pieces) << std::string(c.text.begin(), c.text.end());
    }
    // The empty text at the character ',' gives nothing.
    WidePieces out;
    LStringW().Split(out, u',');
    EXPECT_TRUE(out.empty());
    // Pieces are appended to what the vector holds.
    WidePieces prefilled = {u"x"};
    LStringW(u"a--b").Split(prefilled, LStringW(u"--"));
    EXPECT_EQ(prefilled, (WidePieces{u"x", u"a", u"b"}));
}

TEST(LStringEditTest, SplitFirstCutsAtTheFirstSeparator)
{
    const WideTextSplitCase cases[] = {
        {u"INTEGER=5", u"=", {u"INTEGER", u"5"}},
        {u"key=", u"=", {u"key"}},
        {u"=v", u"=", {u"", u"v"}},
        {u"a=b=c", u"=", {u"a", u"b=c"}},
        {u"abc", u"=", {u"abc"}},
        {u"=", u"=", {u""}},
        {u"", u"=", {}},
    };
    for (const auto& c : cases) {
        WidePieces out;
        LStringW(c.text).SplitFirst(out, c.separator[0]);
        EXPECT_EQ(out, c.pieces) << std::string(c.text.begin(), c.text.end());
    }
    Pieces narrow;
    LStringW(u"键=值").SplitFirst(narrow, u'=');
    EXPECT_EQ(narrow, (Pieces{LStringA(u"键"), LStringA(u"值")}));
    EXPECT_EQ(narrow[0].size(), 2u);
}

}  // namespace
