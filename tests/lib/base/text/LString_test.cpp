// Text classes: construction, conversions between the widths, comparison,
// case mapping, hash and concatenation.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <type_traits>

#include "lib/base/text/LString.h"
#include "platform/win32/text/CodePage.h"

using namespace std::string_literals;

namespace {

// Exact views through the base class: every element, NULs included.
const std::string& Bytes(const std::string& s) { return s; }
const std::u16string& Units(const std::u16string& s) { return s; }

// ---- Overload sets -----------------------------------------------------------------------

// Numbers never become texts implicitly; a single char16_t does.
static_assert(!std::is_convertible_v<int, LStringA>);
// The number constructors are explicit: LStringW(5) compiles, but 5 is never taken where a text is
// expected.
static_assert(!std::is_convertible_v<int, LStringW>);
static_assert(!std::is_convertible_v<double, LStringW>);
// A single char16_t converts implicitly only to the wide class.
static_assert(!std::is_convertible_v<char16_t, LStringA>);
static_assert(std::is_convertible_v<char16_t, LStringW>);
static_assert(std::is_constructible_v<LStringW, int>);
static_assert(std::is_constructible_v<LStringA, long>);
// No forms for the 32-bit wide character type: a stray wide literal does not compile.
static_assert(!std::is_constructible_v<LStringA, const wchar_t*>);
static_assert(!std::is_constructible_v<LStringW, const wchar_t*>);
// A const left operand still takes the class's operator+, not the standard one.
static_assert(std::is_same_v<decltype(std::declval<const LStringW&>() + std::declval<const LStringW&>()), LStringW>);
// Mixing with a standard string still yields the class type, not std::string.
static_assert(std::is_same_v<decltype(std::declval<const LStringA&>() + std::declval<const std::string&>()), LStringA>);
// A mix of widths yields the wide class, even for a narrow text plus one char16_t.
static_assert(std::is_same_v<decltype(std::declval<LStringA>() + std::declval<const LStringW&>()), LStringW>);
static_assert(std::is_same_v<decltype(std::declval<LStringA>() + u'x'), LStringW>);

// ---- Comparison -------------------------------------------------------------------------------

struct NarrowOrder {
    std::string left;
    std::string right;
    // -1, 0 or 1.
    int order;  // sign of left compared with right
};

// Narrow ==, != and < compare case-sensitively, as unsigned bytes, up to the first NUL. Bytes
// after that NUL stay in the text but never affect the result.
TEST(LStringTextTest, NarrowComparisonIsUnsignedBytesOfTheCStringView)
{
    const NarrowOrder cases[] = {
        {"Hello", "hELLO", -1},  // case matters
        {"Hello", "Hello", 0},
        {"A", "_", -1},     // 0x41 < 0x5F
        {"ab", "abc", -1},  // a proper prefix orders first
        {"\xB0", "a", 1},   // bytes are unsigned
        {"a\0b"s, "a", 0},  // C-string view
        {"ab\0x"s, "ab\0y"s, 0},
        {"", "\0z"s, 0},
        {"", "a", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left + " | " + c.right);
        // Building with an explicit count keeps embedded NULs in the object, so the cases can show
        // that comparison ignores them.
        const LStringA l(c.left.data(), static_cast<int>(c.left.size()));
        const LStringA r(c.right.data(), static_cast<int>(c.right.size()));
        EXPECT_EQ(l == r, c.order == 0);
        EXPECT_EQ(l != r, c.order != 0);
        EXPECT_EQ(l < r, c.order < 0);
        EXPECT_EQ((r < l), (c.order > 0));
        // Same rule against a standard string (either side) and a C string.
        EXPECT_EQ(l == c.right, c.order == 0);
        EXPECT_EQ(c.right == l, c.order == 0);
        EXPECT_EQ(l < c.right, c.order < 0);
        EXPECT_EQ(l == c.right.c_str(), c.order == 0);
    }
    // A length of 3 shows the NUL and 'b' are stored even though this text equals "a".
    EXPECT_EQ(LStringA("a\0b"s, 3).Length(), 3);
}

struct WideOrder {
    std::u16string left;
    std::u16string right;
    int order;
};

// Wide comparisons map A-Z to a-z and compare everything else as unsigned units up to the first
// NUL, so 'Ä' (0xC4) stays below 'ä' (0xE4).
TEST(LStringTextTest, WideComparisonFoldsOnlyAsciiLettersOfTheCStringView)
{
    const WideOrder cases[] = {
        {u"Hello", u"hELLO", 0},
        {u"ABC", u"abd", -1},
        {u"_", u"a", -1},  // '_' (0x5F) before 'a' (0x61)...
        {u"_", u"A", -1},  // ...and before 'A', which folds to 'a'
        {u"[", u"a", -1},
        {u"ab", u"ABC", -1},         // a proper prefix orders first
        {u"\xFF01", u"A", 1},        // units compared unsigned
        {u"\u00C4", u"\u00E4", -1},  // letters outside A-Z are exact
        {u"a\0b"s, u"a", 0},         // C-string view
        {u"", u"\0z"s, 0},
    };
    for (const auto& c : cases) {
        const LStringW l(c.left);
        const LStringW r(c.right);
        // The first unit, as a number, identifies the case, because a char16_t text cannot be
        // streamed.
        EXPECT_EQ(l == r, c.order == 0) << static_cast<int>(c.left[0]);
        EXPECT_EQ(l != r, c.order != 0) << static_cast<int>(c.left[0]);
        EXPECT_EQ(l < r, c.order < 0) << static_cast<int>(c.left[0]);
        EXPECT_EQ((r < l), (c.order > 0)) << static_cast<int>(c.left[0]);
        EXPECT_EQ(l == c.right, c.order == 0) << static_cast<int>(c.left[0]);
        EXPECT_EQ(c.right == l, c.order == 0) << static_cast<int>(c.left[0]);
        EXPECT_EQ(l < c.right, c.order < 0) << static_cast<int>(c.left[0]);
    }
}

// A comparison across widths converts the right side to the left side's width and then uses the
// left side's rule: the narrow side is exact, the wide side ignores ASCII case.
TEST(LStringTextTest, ComparisonWithTheOtherWidthConvertsFirst)
{
    const LStringA narrow("\xD6\xD0\xCE\xC4"
                          "Ab");  // 中文Ab in GB18030
    const LStringW wide(u"中文Ab");
    EXPECT_TRUE(narrow == wide);
    EXPECT_TRUE(narrow == u"中文Ab");
    EXPECT_TRUE(narrow == std::u16string(u"中文Ab"));
    EXPECT_TRUE(narrow != u"中文ab");  // narrow rule: exact
    EXPECT_TRUE(wide == narrow);
    EXPECT_TRUE(wide == "\xD6\xD0\xCE\xC4"
                        "aB");  // wide rule: ASCII case ignored
    EXPECT_TRUE(wide == std::string("\xD6\xD0\xCE\xC4"
                                    "AB"));
    // With a wide left side, 'b' < 'C' holds because 'C' folds to 'c'. With a narrow left side,
    // 'B' (0x42) < 'a' (0x61) holds byte for byte.
    EXPECT_TRUE(LStringW(u"b") < "C");
    EXPECT_TRUE(LStringA("B") < u"a");
    // Null pointers count as the empty text.
    EXPECT_TRUE(LStringA() == static_cast<const char*>(nullptr));
    EXPECT_TRUE(LStringA() == static_cast<const char16_t*>(nullptr));
    EXPECT_TRUE(LStringW() == static_cast<const char*>(nullptr));
    EXPECT_TRUE(LStringW() == static_cast<const char16_t*>(nullptr));
    // Nothing orders before the empty text, so a null pointer is never less.
    EXPECT_FALSE(LStringA("x") < static_cast<const char*>(nullptr));
}

// std::map orders keys with operator<, so wide keys differing only in ASCII case share one entry,
// and the second assignment overwrites the first.
TEST(LStringTextTest, MapsOrderAsTheirKeyTypeCompares)
{
    std::map<LStringW, int> folded;
    folded[LStringW(u"Key")] = 1;
    folded[LStringW(u"KEY")] = 2;
    EXPECT_EQ(folded.size(), 1u);
    std::map<std::u16string, int> exact;
    exact[u"Key"] = 1;
    exact[u"KEY"] = 2;
    EXPECT_EQ(exact.size(), 2u);
}

// ---- Construction and assignment -----------------------------------------------------------

TEST(LStringTextTest, ConstructorsAndAssignmentsKeepOrCutAsSpecified)
{
    const std::string withNul = "ab\0cd"s;
    // A std::string alone is read as a C string. A count keeps NULs, a count above the size is
    // clipped to it, and a negative count gives the empty text.
    EXPECT_EQ(Bytes(LStringA(withNul)), "ab");         // stops at the NUL
    EXPECT_EQ(Bytes(LStringA(withNul, 4)), "ab\0c"s);  // count keeps NULs
    EXPECT_EQ(Bytes(LStringA(withNul, 99)), withNul);  // count clipped
    EXPECT_EQ(Bytes(LStringA(withNul, -1)), "");
    EXPECT_EQ(Bytes(LStringA(withNul.data(), 5)), withNul);
    EXPECT_EQ(Bytes(LStringA("abc", -3)), "");
    EXPECT_EQ(Bytes(LStringA(static_cast<const char*>(nullptr))), "");
    EXPECT_EQ(Bytes(LStringA(static_cast<const char*>(nullptr), 3)), "");
    EXPECT_EQ(Bytes(LStringA(static_cast<const char16_t*>(nullptr))), "");
    EXPECT_EQ(Bytes(LStringA("")), "");

    const LStringA full(withNul.data(), 5);
    // Copying keeps all five bytes, embedded NUL included.
    EXPECT_EQ(Bytes(LStringA(full)), withNul);  // copy keeps all
    LStringA assigned;
    assigned = withNul;  // so does assignment
    EXPECT_EQ(Bytes(assigned), withNul);
    assigned = static_cast<const char*>(nullptr);
    EXPECT_EQ(Bytes(assigned), "");

    const std::u16string wideWithNul = u"ab\0cd"s;
    // Unlike the narrow class, the wide class built from a std::u16string keeps every unit.
    EXPECT_EQ(Units(LStringW(wideWithNul)), wideWithNul);  // the whole text
    EXPECT_EQ(Units(LStringW(wideWithNul.data(), 4)), u"ab\0c"s);
    EXPECT_EQ(Units(LStringW(wideWithNul.data(), -1)), u"");
    EXPECT_EQ(Units(LStringW(static_cast<const char16_t*>(nullptr))), u"");
    EXPECT_EQ(Units(LStringW(static_cast<const char*>(nullptr))), u"");
    EXPECT_EQ(Units(LStringW(u'x')), u"x");
    EXPECT_EQ(Units(LStringW(u'\0')), u"\0"s);               // one NUL unit
    // A narrow std::string converted to wide is read only up to its first NUL, and the same holds
    // the other way.
    EXPECT_EQ(Units(LStringW(std::string("a\0b"s))), u"a");  // narrow: C-string view
    EXPECT_EQ(Bytes(LStringA(u"a\0b"s)), "a");

    LStringW w;
    w = u'z';
    EXPECT_EQ(Units(w), u"z");
    // Assigning narrow bytes converts them, here the two GB18030 bytes of 中.
    w = "\xD6\xD0";
    EXPECT_EQ(Units(w), u"中");
    w = static_cast<const char16_t*>(nullptr);
    EXPECT_EQ(Units(w), u"");
}

// ---- Conversions ---------------------------------------------------------------------------------

struct Gb18030Pair {
    std::u16string wide;
    std::string narrow;
};

// Each pair must convert the same in both directions through every path: the standard-string and
// pointer constructors and pointer assignment. A surrogate pair becomes one four-byte sequence.
TEST(LStringTextTest, ConvertsBothWaysWithCodePage54936)
{
    const Gb18030Pair cases[] = {
        {u"中文", "\xD6\xD0\xCE\xC4"},
        {u"a\u0080", "a\x81\x30\x81\x30"},
        {u"\U00020000", "\x95\x32\x82\x36"},  // a surrogate pair
        {u"\uE7C7", "\xA8\xBC"},
        {u"\uFFFF", "\x84\x31\xA4\x39"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.narrow);
        EXPECT_EQ(Bytes(LStringA(c.wide)), c.narrow);
        EXPECT_EQ(Bytes(LStringA(c.wide.c_str())), c.narrow);
        EXPECT_EQ(Units(LStringW(c.narrow)), c.wide);
        EXPECT_EQ(Units(LStringW(c.narrow.c_str())), c.wide);
        LStringA narrow;
        narrow = c.wide.c_str();
        EXPECT_EQ(Bytes(narrow), c.narrow);
        LStringW wide;
        wide = c.narrow.c_str();
        EXPECT_EQ(Units(wide), c.wide);
    }
}

TEST(LStringTextTest, FromMultiByteKeepsTheConvertedTerminator)
{
    LStringW w;
    // A length of -1 converts the terminator too, and it stays as a trailing NUL unit. An explicit
    // count converts exactly that many bytes, NULs included.
    w.FromMultiByte("ab", -1, 54936);
    EXPECT_EQ(Units(w), u"ab\0"s);
    w.FromMultiByte("ab", 2, 54936);
    EXPECT_EQ(Units(w), u"ab");
    w.FromMultiByte("a\0b", 3, 54936);
    EXPECT_EQ(Units(w), u"a\0b"s);
    // Code page 936 is accepted as well as 54936.
    w.FromMultiByte("\xD6\xD0", 2, 936);
    EXPECT_EQ(Units(w), u"中");
    // Nothing to convert, or a code page the layer does not know: unchanged.
    w.FromMultiByte("xyz", 0, 54936);
    EXPECT_EQ(Units(w), u"中");
    w.FromMultiByte("xyz", -1, 12345);
    EXPECT_EQ(Units(w), u"中");
}

// Empty input, whether "" with -1 or a count of 0, leaves the text as it was. With -1, the
// converted terminator is not kept, unlike FromMultiByte.
TEST(LStringTextTest, FromUtf8DropsTheTerminatorAndSkipsEmptyInput)
{
    LStringW w(u"before");
    w.FromUTF8("", -1);
    EXPECT_EQ(Units(w), u"before");
    w.FromUTF8("x", 0);
    EXPECT_EQ(Units(w), u"before");
    w.FromUTF8("x", 1);
    EXPECT_EQ(Units(w), u"x");
    w.FromUTF8("\xF0\x9F\x98\x80z", -1);
    EXPECT_EQ(Units(w), u"\U0001F600z");
    w.FromUTF8("a\0b", 3);
    EXPECT_EQ(Units(w), u"a\0b"s);
    w.FromUTF8("ab\0", 3);  // one trailing NUL unit removed
    EXPECT_EQ(Units(w), u"ab");
    w.FromUTF8("\xFF", 1);  // invalid bytes are replaced
    EXPECT_EQ(Units(w), u"\uFFFD");
}

// FromWide stops at the first NUL unit. A zero count or an unknown code page empties the target,
// whereas FromMultiByte leaves it unchanged.
TEST(LStringTextTest, FromWideEndsAtTheFirstNulAndEmptiesOnFailure)
{
    LStringA a("before");
    a.FromWide(u"中文", -1, 54936);
    EXPECT_EQ(Bytes(a), "\xD6\xD0\xCE\xC4");  // no terminator kept
    a.FromWide(u"ab\0cd", 5, 54936);
    EXPECT_EQ(Bytes(a), "ab");
    a.FromWide(u"xyz", 0, 54936);
    EXPECT_EQ(Bytes(a), "");
    a = "before";
    a.FromWide(u"xyz", -1, 12345);  // unknown code page
    EXPECT_EQ(Bytes(a), "");

    a.FromWideUTF8(u"\U0001F600", -1);
    EXPECT_EQ(Bytes(a), "\xF0\x9F\x98\x80");
    // The lone surrogate becomes EF BF BD, the UTF-8 form of U+FFFD, and the 'x' after it is still
    // converted.
    a.FromWideUTF8(u"\xD800x", 2);  // a lone surrogate
    EXPECT_EQ(Bytes(a), "\xEF\xBF\xBDx");
}

// ToUTF8 returns a new narrow text built from every unit, embedded NULs included.
TEST(LStringTextTest, ToUtf8ConvertsTheWholeText)
{
    EXPECT_EQ(Bytes(LStringW().ToUTF8()), "");
    EXPECT_EQ(Bytes(LStringW(u"\u00E4").ToUTF8()), "\xC3\xA4");
    EXPECT_EQ(Bytes(LStringW(u"\U0001F600").ToUTF8()), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Bytes(LStringW(u"a\0中"s).ToUTF8()), "a\0\xE4\xB8\xAD"s);
}

// Converts one code page to UTF-8 and back. An unknown page gives the empty text.
TEST(LStringTextTest, ConvertsBetweenCodePagesThroughUtf8)
{
    LStringA a;
    a.FromCodePageToUTF8("\xD6\xD0\xCE\xC4", 4, 54936);
    EXPECT_EQ(Bytes(a), "\xE4\xB8\xAD\xE6\x96\x87");
    a.FromUTF8ToCodePage("\xE4\xB8\xAD\xE6\x96\x87", -1, 54936);
    EXPECT_EQ(Bytes(a), "\xD6\xD0\xCE\xC4");
    a.FromUTF8ToCodePage("\xE4\xB8\xAD", 3, 12345);
    EXPECT_EQ(Bytes(a), "");
}

// Each guard sits in its own block so it ends before the next call. Constructors, FromWide and
// ToUTF8 then give the empty text, while FromMultiByte and FromUTF8 keep the target.
TEST(LStringTextTest, ConverterFailureGivesTheEmptyTextOrLeavesTheTarget)
{
    // passFirst 0 fails the size query, 1 the conversion after it.
    for (int passFirst : {0, 1}) {
        SCOPED_TRACE(passFirst);
        {
            win32::ScopedConversionFailureForTesting failing(1, passFirst);
            EXPECT_EQ(Bytes(LStringA(u"中文")), "");
        }
        {
            win32::ScopedConversionFailureForTesting failing(1, passFirst);
            EXPECT_EQ(Units(LStringW("\xD6\xD0")), u"");
        }
        {
            win32::ScopedConversionFailureForTesting failing(1, passFirst);
            LStringA a("before");
            a.FromWide(u"x", -1, 54936);
            EXPECT_EQ(Bytes(a), "");
        }
        {
            win32::ScopedConversionFailureForTesting failing(1, passFirst);
            LStringW w(u"before");
            w.FromMultiByte("x", -1, 54936);
            EXPECT_EQ(Units(w), u"before");
        }
        {
            win32::ScopedConversionFailureForTesting failing(1, passFirst);
            LStringW w(u"before");
            w.FromUTF8("x", -1);
            EXPECT_EQ(Units(w), u"before");
        }
        {
            win32::ScopedConversionFailureForTesting failing(1, passFirst);
            EXPECT_EQ(Bytes(LStringW(u"x").ToUTF8()), "");
        }
    }
}

// ---- Case mapping and hash -----------------------------------------------------------------------

TEST(LStringTextTest, CaseMappingStopsAtTheFirstNul)
{
    // The explicit count 8 keeps the bytes after the NUL in the text.
    const LStringA a("AbC\xC1\x41\0dE"s, 8);
    // Lower and Upper return new texts and map only ASCII letters before the first NUL: 0x41
    // becomes 0x61, while 0xC1 and the "dE" after the NUL are untouched.
    EXPECT_EQ(Bytes(a.Lower()), "abc\xC1\x61\0dE"s);  // byte by byte
    EXPECT_EQ(Bytes(a.Upper()), "ABC\xC1\x41\0dE"s);
    EXPECT_EQ(Bytes(a), "AbC\xC1\x41\0dE"s);  // unchanged
    // 'Ä' lies outside A-Z, so both mappings leave it alone.
    const LStringW w(u"AbÄz\0x"s);
    EXPECT_EQ(Units(w.Lower()), u"abÄz\0x"s);
    EXPECT_EQ(Units(w.Upper()), u"ABÄZ\0x"s);
}

struct HashCase {
    std::string text;
    int multiplier;
    uint32_t hash;
};

// Worked values: "ab" is 97*31 + 98 = 3105. "a\0b" keeps going past the NUL: (97*31 + 0)*31 + 98 =
// 93315. With -7, "abc" is (97*-7 + 98)*-7 + 99 = 4166.
TEST(LStringTextTest, HashRunsOverTheWholeTextIn32Bits)
{
    // Reference: h = (h * m + byte) & 0xFFFFFFFF, 0 for a leading NUL.
    const HashCase cases[] = {
        {"", 31, 0},
        {"\0ab"s, 31, 0},
        {"a", 31, 97},
        {"ab", 31, 3105},
        {"a\0b"s, 31, 93315},
        {"The quick brown fox jumps over the lazy dog", 31, 3685539155u},
        {"abc", -7, 4166},
        {"\xD6\xD0\xCE\xC4", 31, 6581744},
    };
    for (const auto& c : cases) {
        // The explicit count makes the embedded and leading NULs part of the hashed text.
        EXPECT_EQ(LStringA(c.text.data(), static_cast<int>(c.text.size())).Hash(c.multiplier), c.hash) << c.text;
    }
    // The wide text hashes to the same value as its GB18030 bytes, and an ASCII wide text to the
    // same value as its narrow form.
    EXPECT_EQ(LStringW(u"中文").Hash(31), 6581744u);
    EXPECT_EQ(LStringW(u"Ab").Hash(31), LStringA("Ab").Hash(31));
    EXPECT_NE(LStringW(u"Ab").Hash(31), LStringW(u"ab").Hash(31));  // no case folding
}

// ---- Appending and concatenation -----------------------------------------------------------------

TEST(LStringTextTest, NarrowAppendAndConcatenation)
{
    LStringA a("x");
    // A null pointer of either width appends nothing. Each Append returns the text, so calls
    // chain.
    a.Append(static_cast<const char*>(nullptr)).Append(static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(Bytes(a), "x");
    // Wide operands are converted before appending. The narrow operand keeps its embedded NUL,
    // while the wide "文\0q" is converted only up to its NUL.
    a.Append("y").Append(u"中").Append(LStringA("\0z"s, 2)).Append(LStringW(u"文\0q"s));
    EXPECT_EQ(Bytes(a), "xy\xD6\xD0\0z\xCE\xC4"s);

    const LStringA left("ab\0"s, 3);
    // Narrow operator+ keeps the NULs of both sides and leaves the left operand unchanged.
    EXPECT_EQ(Bytes(left + "cd"), "ab\0cd"s);  // no NUL rule
    EXPECT_EQ(Bytes(left + LStringA("c\0d"s, 3)), "ab\0c\0d"s);
    EXPECT_EQ(Bytes(left + "c\0d"s), "ab\0c\0d"s);
    EXPECT_EQ(Bytes(left), "ab\0"s);
    EXPECT_EQ(Bytes("<" + LStringA(">")), "<>");
    // A null pointer on the left counts as the empty text.
    EXPECT_EQ(Bytes(static_cast<const char*>(nullptr) + LStringA(">")), ">");

    EXPECT_EQ(Units(LStringA("\xD6\xD0") + LStringW(u"x")), u"中x");
    EXPECT_EQ(Units(LStringA("\xD6\xD0") + u"x"), u"中x");
    EXPECT_EQ(Units(LStringA("\xD6\xD0") + u'x'), u"中x");
    // A narrow pointer plus a wide text gives a wide text, and the right side's trailing NUL is
    // kept.
    EXPECT_EQ(Units("\xD6\xD0" + LStringW(u"x\0"s)), u"中x\0"s);
    EXPECT_EQ(Units(u"<" + LStringW(u">")), u"<>");
}

TEST(LStringTextTest, WideAppendKeepsTrailingNulUnits)
{
    // Wide Append keeps the target's trailing NUL, unlike operator+ and += in the next test.
    LStringW w(u"ab\0"s);
    w.Append(u"c");
    EXPECT_EQ(Units(w), u"ab\0c"s);
    w.Append("\xD6\xD0").Append(LStringA("x")).Append(LStringW(u"\0y"s));
    EXPECT_EQ(Units(w), u"ab\0c中x\0y"s);
    w.Append(static_cast<const char*>(nullptr)).Append(static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(Units(w), u"ab\0c中x\0y"s);
}

// Each operand type in three forms: + on a non-const text, + on a const text, and +=. plusAssign
// is null where no += is tested.
struct WideOperand {
    const char* name;
    std::function<LStringW(LStringW&)> plus;
    std::function<LStringW(const LStringW&)> constPlus;
    std::function<void(LStringW&)> plusAssign;
    std::u16string appended;
};

// When the left wide text ends in NUL, one NUL is dropped before the operand is added, so "ab\0\0"
// plus "c" gives "ab\0c". With a non-const left side, + also removes that NUL from the operand
// itself; a const left side keeps it.
TEST(LStringTextTest, WideConcatenationDropsOneTrailingNulOfTheLeftSide)
{
    const WideOperand operands[] = {
        {"unit",
         [](LStringW& w) { return w + u'c'; },
         [](const LStringW& w) { return w + u'c'; },
         [](LStringW& w) { w += u'c'; },
         u"c"},
        {"wide pointer",
         [](LStringW& w) { return w + u"c"; },
         [](const LStringW& w) { return w + u"c"; },
         [](LStringW& w) { w += u"c"; },
         u"c"},
        {"narrow pointer",
         [](LStringW& w) { return w + "\xD6\xD0"; },
         [](const LStringW& w) { return w + "\xD6\xD0"; },
         [](LStringW& w) { w += "\xD6\xD0"; },
         u"中"},
        {"LStringA",
         [](LStringW& w) { return w + LStringA("c"); },
         [](const LStringW& w) { return w + LStringA("c"); },
         [](LStringW& w) { w += LStringA("c"); },
         u"c"},
        {"std::string",
         [](LStringW& w) { return w + "c\0d"s; },
         [](const LStringW& w) { return w + "c\0d"s; },
         [](LStringW& w) { w += "c\0d"s; },
         u"c"},
        {"LStringW",
         [](LStringW& w) { return w + LStringW(u"c\0"s); },
         [](const LStringW& w) { return w + LStringW(u"c\0"s); },
         [](LStringW& w) { w += LStringW(u"c\0"s); },
         u"c\0"s},
        {"std::u16string",
         [](LStringW& w) { return w + u"c\0"s; },
         [](const LStringW& w) { return w + u"c\0"s; },
         [](LStringW& w) { w += u"c\0"s; },
         u"c\0"s},
        {"char",
         [](LStringW& w) { return w + 'c'; },
         [](const LStringW& w) { return w + 'c'; },
         [](LStringW& w) { w += 'c'; },
         u"c"},
        {"int", [](LStringW& w) { return w + 42; }, [](const LStringW& w) { return w + 42; }, nullptr, u"42"},
    };
    // Left sides with one, two and no trailing NUL units, plus the empty text.
    const std::u16string lefts[] = {u"ab\0"s, u"ab\0\0"s, u"ab", u""};
    for (const auto& op : operands) {
        for (const auto& left : lefts) {
            SCOPED_TRACE(std::string(op.name) + ", left length " + std::to_string(left.size()));
            const bool endsInNul = !left.empty() && left.back() == u'\0';
            // The expected left part has exactly one trailing NUL removed, if any.
            const std::u16string kept = endsInNul ? left.substr(0, left.size() - 1) : left;

            LStringW w(left);
            EXPECT_EQ(Units(op.plus(w)), kept + op.appended);
            EXPECT_EQ(Units(w), kept);  // the left operand itself lost the NUL

            const LStringW constant(left);
            EXPECT_EQ(Units(op.constPlus(constant)), kept + op.appended);
            // The const operand must come out with its NUL still in place.
            EXPECT_EQ(Units(constant), left);

            if (op.plusAssign) {
                LStringW target(left);
                op.plusAssign(target);
                EXPECT_EQ(Units(target), kept + op.appended);
            }
        }
    }
}

// The NUL is dropped before the copy is taken, so the text appended to itself is "ab", giving
// "abab" rather than "ab\0ab".
TEST(LStringTextTest, WideTextAppendedToItselfAfterTheNulRule)
{
    LStringW w(u"ab\0"s);
    w += w;
    EXPECT_EQ(Units(w), u"abab");
}

}  // namespace
