// Name keys: case-insensitive equality, the two orders, the cached
// conversions and the GB18030-aware narrow fold.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "lib/base/text/LNameKey.h"

using namespace std::string_literals;

namespace {

const std::string& Bytes(const std::string& s) { return s; }
const std::u16string& Units(const std::u16string& s) { return s; }

// "中文" in GB18030: two two-byte characters.
const std::string kChinese = "\xD6\xD0\xCE\xC4"s;

TEST(LNameKeyTest, EqualityIgnoresAsciiCaseInEveryKindCombination)
{
    const LNameKey narrow("Width");
    const LNameKey wide(u"Width");
    for (const char* text : {"Width", "WIDTH", "width"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(narrow == LNameKey(text));
        EXPECT_TRUE(narrow == text);
        EXPECT_TRUE(wide == text);
        EXPECT_TRUE(wide == std::string(text));
        EXPECT_FALSE(narrow != text);
    }
    EXPECT_TRUE(narrow == u"WIDTH");
    EXPECT_TRUE(narrow == std::u16string(u"wIdTh"));
    EXPECT_TRUE(wide == u"WIDTH");
    EXPECT_FALSE(narrow == "Widt");
    EXPECT_FALSE(wide == u"Widths");
    EXPECT_TRUE(wide != LNameKey("Height"));
}

struct OrderCase {
    const char* what;
    LNameKey left;
    LNameKey right;
    bool less;
    bool reverseLess;
    bool equal;
};

TEST(LNameKeyTest, OrderFollowsTheLeftKeysWidth)
{
    const OrderCase cases[] = {
        // Narrow keys compare upper-cased bytes: 'A' 0x41 < '_' 0x5F.
        {"narrow A, narrow _", LNameKey("A"), LNameKey("_"), true, false, false},
        // Wide keys fold to lower case: '_' 0x5F < 'a' 0x61.
        {"wide _, wide A", LNameKey(u"_"), LNameKey(u"A"), true, false, false},
        {"narrow abc, wide ABC", LNameKey("abc"), LNameKey(u"ABC"), false, false, true},
        // Mixed kinds are no strict weak ordering: each side is less.
        {"narrow A, wide _", LNameKey("A"), LNameKey(u"_"), true, true, false},
        {"narrow a, wide B", LNameKey("a"), LNameKey(u"B"), true, false, false},
        {"narrow prefix", LNameKey("ab"), LNameKey("ABC"), true, false, false},
        {"empty narrow, empty wide", LNameKey(), LNameKey(u""), false, false, true},
        // Bytes from 0x80 order after ASCII in narrow keys.
        {"narrow z, narrow Chinese", LNameKey("z"), LNameKey(kChinese), true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.left < c.right, c.less);
        EXPECT_EQ(c.right < c.left, c.reverseLess);
        EXPECT_EQ(c.left == c.right, c.equal);
        EXPECT_EQ(c.right == c.left, c.equal);
        EXPECT_EQ(c.left != c.right, !c.equal);
    }
    // Against text operands, as with keys.
    EXPECT_TRUE(LNameKey("A") < "_");
    EXPECT_TRUE(LNameKey(u"_") < u"A");
    EXPECT_TRUE(LNameKey(u"_") < "a");
    EXPECT_FALSE(LNameKey("abc") < u"ABC");
    EXPECT_TRUE(LNameKey("a") < std::u16string(u"B"));
}

TEST(LNameKeyTest, WideKeyMapOrdersUnderscoreBeforeLettersAndBracketAfterDigits)
{
    std::map<LNameKey, int> sections;
    for (const char16_t* name : {u"[b]", u"[A]", u"[A1]", u"[_x]"})
        sections.emplace(LNameKey(name), 0);
    std::u16string order;
    for (const auto& entry : sections)
        order += entry.first.GetNameW();
    EXPECT_EQ(order, u"[_x][A1][A][b]");

    // One key for all spellings.
    sections.emplace(LNameKey(u"[a]"), 1);
    EXPECT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections.at(LNameKey(u"[a]")), 0);
}

TEST(LNameKeyTest, NamesAndCachedConversions)
{
    LNameKey narrow("x");
    EXPECT_EQ(Units(narrow.GetNameW()), u"x");
    EXPECT_EQ(std::u16string(narrow.CStrW()), u"x");
    EXPECT_EQ(Units(narrow.GetNameW()), u"x");
    // Assignment empties the cache: no stale 'x'.
    narrow = "y";
    EXPECT_EQ(Units(narrow.GetNameW()), u"y");
    EXPECT_EQ(std::u16string(narrow.CStrW()), u"y");

    LNameKey wide(u"中文");
    EXPECT_TRUE(wide.IsWide());
    EXPECT_EQ(Bytes(wide.GetNameA()), kChinese);
    EXPECT_EQ(std::string(wide.CStrA()), kChinese);
    wide = u"abc";
    EXPECT_EQ(Bytes(wide.GetNameA()), "abc");
    EXPECT_EQ(Units(wide.GetNameW()), u"abc");
    wide = std::string("Q");
    EXPECT_FALSE(wide.IsWide());
    EXPECT_EQ(Units(wide.GetNameW()), u"Q");
    // The name keeps its spelling; only the comparisons fold.
    EXPECT_EQ(Bytes(LNameKey("MiXed").GetNameA()), "MiXed");

    EXPECT_EQ(LNameKey(u"abc").Length(), 3);
    EXPECT_EQ(LNameKey(kChinese).Length(), 4);
    EXPECT_EQ(LNameKey(u"中文").Length(), 2);

    const LNameKey null(static_cast<const char*>(nullptr));
    EXPECT_FALSE(null.IsWide());
    EXPECT_EQ(null.Length(), 0);
    EXPECT_TRUE(null == "");
    EXPECT_TRUE(null == static_cast<const char*>(nullptr));
    EXPECT_TRUE(LNameKey(static_cast<const char16_t*>(nullptr)) == u"");
}

TEST(LNameKeyTest, NarrowFoldLeavesMultiByteCharactersAlone)
{
    // '說' D5 66 and '誇' D5 46 differ only in a trail byte that a byte-wise
    // upper-casing would map.
    const LNameKey shuo("\xD5\x66"s);
    const LNameKey kua("\xD5\x46"s);
    EXPECT_FALSE(shuo == kua);
    EXPECT_TRUE(kua < shuo);
    EXPECT_FALSE(shuo == "\xD5\x46");
    EXPECT_TRUE(shuo == "\xD5\x66");
    std::map<LNameKey, int> map{{shuo, 1}, {kua, 2}};
    EXPECT_EQ(map.size(), 2u);

    struct FoldCase {
        std::string left;
        std::string right;
        bool equal;
    };
    const FoldCase cases[] = {
        // ASCII around a four-byte character folds; the sequence stays whole.
        {"w\x81\x30\x81\x30"s, "W\x81\x30\x81\x30"s, true},
        {"\x81\x30\x81\x30x"s, "\x81\x30\x81\x30X"s, true},
        // After a two-byte character the next ASCII letter folds again.
        {"\x95\x72r"s, "\x95\x72R"s, true},
        {"\x95\x72"s, "\x95\x52"s, false},
        // A lone lead byte at the end, 0x80 and 0xFF stand alone.
        {"a\x81"s, "A\x81"s, true},
        {"\x80q"s, "\x80Q"s, true},
        {"\xFFq"s, "\xFFQ"s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.left));
        EXPECT_EQ(LNameKey(c.left) == LNameKey(c.right), c.equal);
        EXPECT_EQ(LNameKey(c.left) == c.right, c.equal);
    }
    // A wide operand of a narrow key is upper-cased before it is converted.
    EXPECT_TRUE(LNameKey("AB" + kChinese) == u"ab中文");
    EXPECT_TRUE(LNameKey(u"ab中文") == "AB" + kChinese);
}

}  // namespace
