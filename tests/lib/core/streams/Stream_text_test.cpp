/*
 * Tests of LMemoryStream's text writers and readers and its typed-value operators. Narrow and
 * UTF-16 texts are written as their characters with no terminator, and formatted writes return the
 * formatter's result. Fixed-width readers take the target string's current length as the width and
 * trim what they read. Typed values travel as their little-endian memory image, and Filled rewinds
 * after writing so reads start at 0. Concepts at the end check at compile time which types the
 * typed operators accept.
 */
#include "lib/core/streams/Stream.h"

#include "lib/base/text/LString.h"
#include "tests/lib/core/streams/stream_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using streamtest::Contents;
using streamtest::Filled;

// ---- String writers -----------------------------------------------------------------------------

TEST(LMemoryStreamTextTest, WritersWriteCharactersWithoutTerminator)
{
    const std::string withNul("a\0b", 3);
    const std::u16string wideWithNul(u"x\0y", 3);
    struct Case {
        const char* name;
        void (*write)(LMemoryStream&);
        std::string bytes;
    };
    // Pointer forms stop at the first NUL, while string objects write their full length, NULs
    // included. Wide units take 2 bytes, low byte first: U+4E2D becomes 2D 4E.
    const Case cases[] = {
        {"narrow pointer", [](LMemoryStream& s) { s << "abc"; }, "abc"},
        {"narrow pointer stops at NUL", [](LMemoryStream& s) { s.WriteText("a\0b"); }, "a"},
        {"null narrow pointer", [](LMemoryStream& s) { s << static_cast<const char*>(nullptr); }, ""},
        {"narrow string keeps NULs", [](LMemoryStream& s) { s << std::string("a\0b", 3); }, std::string("a\0b", 3)},
        {"LStringA", [](LMemoryStream& s) { s << LStringA("hi"); }, "hi"},
        {"wide pointer", [](LMemoryStream& s) { s << u"ab"; }, std::string("a\0b\0", 4)},
        {"wide pointer stops at NUL", [](LMemoryStream& s) { s.WriteText(u"x\0y"); }, std::string("x\0", 2)},
        {"null wide pointer", [](LMemoryStream& s) { s.WriteText(static_cast<const char16_t*>(nullptr)); }, ""},
        {"wide string keeps NULs",
         [](LMemoryStream& s) { s.WriteText(std::u16string(u"x\0y", 3)); },
         std::string("x\0\0\0y\0", 6)},
        {"wide little-endian", [](LMemoryStream& s) { s << std::u16string(u"\u4E2D"); }, "\x2D\x4E"},
        {"empty text", [](LMemoryStream& s) { s << std::string(); }, ""},
        {"chained", [](LMemoryStream& s) { s << "a" << u"b" << std::string("c"); }, std::string("ab\0c", 4)},
    };
    for (const Case& c : cases) {
        LMemoryStream stream;
        c.write(stream);
        EXPECT_EQ(Contents(stream), c.bytes) << c.name;
        // The position always ends just after the written bytes.
        EXPECT_EQ(stream.GetPosition(), c.bytes.size()) << c.name;
    }
}

TEST(LMemoryStreamTextTest, WritersOverwriteAtThePositionAndGrowOnlyPastTheEnd)
{
    LMemoryStream stream;
    Filled(stream, "0123456789");
    stream.SetPosition(8);
    // From position 8, "ab" overwrites "89" and "cd" is appended, giving size 12.
    stream << "abcd";
    EXPECT_EQ(Contents(stream), "01234567abcd");
    stream.SetPosition(1);
    // One wide unit is two bytes, 'Z' and NUL, overwriting "12".
    stream << u"Z";
    EXPECT_EQ(Contents(stream),
              std::string("0Z\0"
                          "34567abcd",
                          12));
}

TEST(LMemoryStreamTextTest, FormattedWritesReturnTheFormatterResult)
{
    LMemoryStream stream;
    // The result counts characters, not bytes. The wide "7:" plus U+6587 is 3 units, written as 6
    // bytes.
    EXPECT_EQ(stream.WriteFormat("%d-%s", 42, "x"), 4);
    EXPECT_EQ(stream.WriteFormat(u"%d:%s", 7, u"\u6587"), 3);
    EXPECT_EQ(Contents(stream), std::string("42-x7\0:\0\x87\x65", 10));

    // The wide formatter holds 500 units: a longer output is cut and gives -1.
    LMemoryStream wide;
    // 600 units exceed the 500-unit buffer. The 500 units that fit are still written as 1000
    // bytes, yet -1 comes back.
    EXPECT_EQ(wide.WriteFormat(u"%600d", 1), -1);
    EXPECT_EQ(wide.GetSize(), 1000u);

    // A refused narrow format writes nothing.
    LMemoryStream refused;
    int count = 0;
    // The formatter refuses %n and returns -1, so nothing is written.
    EXPECT_EQ(refused.WriteFormat("%n", &count), -1);
    EXPECT_EQ(refused.GetSize(), 0u);
}

// ---- Fixed-width readers ------------------------------------------------------------------------

TEST(LMemoryStreamTextTest, NarrowReaderCutsAtNulAndTrailingBlanks)
{
    struct Case {
        std::string data;
        size_t width;
        uint64_t start;
        std::string text;
        uint64_t position;
    };
    // The reader takes min(width, rest) bytes, cuts at the first NUL and drops trailing blanks;
    // leading blanks stay. The position moves by the bytes taken, not the text kept: a leading NUL
    // gives "" at position 4.
    const Case cases[] = {
        {std::string("ab \0xyzw", 8), 8, 0, "ab", 8},
        {"ab  ", 4, 0, "ab", 4},
        {" a b ", 5, 0, " a b", 5},
        {"abcdef", 3, 2, "cde", 5},
        {"abcdef", 10, 4, "ef", 6},  // clipped to what remains
        {"abcdef", 0, 0, "", 0},     // nothing asked
        {"abcdef", 4, 6, "", 6},     // nothing left
        {std::string("\0abc", 4), 4, 0, "", 4},
    };
    for (const Case& c : cases) {
        LMemoryStream stream;
        Filled(stream, c.data).SetPosition(c.start);
        std::string text(c.width, '?');
        // Only the string's length matters here; the '?' fill just sets the width.
        stream >> text;
        EXPECT_EQ(text, c.text) << c.data;
        EXPECT_EQ(stream.GetPosition(), c.position) << c.data;
    }
}

TEST(LMemoryStreamTextTest, WideReaderDropsBlanksThenNuls)
{
    struct Case {
        std::u16string data;
        size_t width;
        std::u16string text;
        uint64_t position;
    };
    // Width is in 2-byte units. Trailing blanks go first, then trailing NULs, so "ab  \0" keeps
    // its blanks. A width of 9 over 3 units stops at position 6.
    const Case cases[] = {
        {std::u16string(u"ab\0  ", 5), 5, u"ab", 10},
        // Blanks first, then NULs: blanks before a NUL stay.
        {std::u16string(u"ab  \0", 5), 5, u"ab  ", 10},
        // No cut at an inner NUL.
        {std::u16string(u"a\0b", 3), 3, std::u16string(u"a\0b", 3), 6},
        {u"\u4E2D\u6587 ", 3, u"\u4E2D\u6587", 6},
        {u"abc", 9, u"abc", 6},
    };
    for (const Case& c : cases) {
        LMemoryStream stream;
        stream << c.data;
        stream.SetPosition(0);
        std::u16string text(c.width, u'?');
        stream >> text;
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(stream.GetPosition(), c.position);
    }
}

TEST(LMemoryStreamTextTest, WideReaderTakesWholeUnitsOfAnOddRest)
{
    LMemoryStream stream;
    // Five bytes with width 3 give two whole units (4 bytes); the odd last byte stays unread.
    Filled(stream, std::string("a\0b\0c", 5));
    std::u16string text(3, u'?');
    stream >> text;
    EXPECT_EQ(text, u"ab");
    EXPECT_EQ(stream.GetPosition(), 4u);
    // One byte left: nothing to read.
    text.assign(2, u'?');
    // A lone byte is no whole unit, so the text is empty and the position stays at 4.
    stream >> text;
    EXPECT_EQ(text, u"");
    EXPECT_EQ(stream.GetPosition(), 4u);
}

TEST(LMemoryStreamTextTest, LengthsFromTheDataAreClippedBeforeAllocating)
{
    LMemoryStream stream;
    Filled(stream, std::string("x\0y\0z", 5));

    std::u16string wide;
    // The huge length is clipped to the 5 remaining bytes before allocating, as the small capacity
    // shows. That gives 2 units "xy" at position 4.
    stream.ReadText(wide, 0x7FFFFFFF);
    EXPECT_EQ(wide, u"xy");
    EXPECT_LT(wide.capacity(), 100u);
    EXPECT_EQ(stream.GetPosition(), 4u);

    stream.SetPosition(0);
    std::string narrow;
    stream.ReadText(narrow, 0x7FFFFFFF);
    EXPECT_EQ(narrow, "x");  // cut at the NUL
    EXPECT_LT(narrow.capacity(), 100u);
    // The narrow read consumes all 5 bytes even though the text is cut at the NUL.
    EXPECT_EQ(stream.GetPosition(), 5u);

    // A zero or negative length empties both targets and leaves the position at 0. ReadText
    // returns the stream, so the calls chain.
    for (const int64_t bad : {int64_t{0}, int64_t{-1}, int64_t{-0x7FFFFFFF}}) {
        stream.SetPosition(0);
        narrow = "old";
        wide = u"old";
        stream.ReadText(narrow, bad).ReadText(wide, bad);
        EXPECT_EQ(narrow, "");
        EXPECT_EQ(wide, u"");
        EXPECT_EQ(stream.GetPosition(), 0u);
    }

    stream.SetPosition(0);
    stream.ReadText(narrow, 1);
    EXPECT_EQ(narrow, "x");
    EXPECT_EQ(stream.GetPosition(), 1u);
}

// ---- Typed values -----------------------------------------------------------------------------------

struct Sixteen {
    // The fields come to 2+1+1+4+8 = 16 bytes, each at its natural alignment, so the struct has no
    // padding.
    uint16_t tag;
    uint8_t scale;
    uint8_t sign;
    uint32_t high;
    uint64_t low;
};

TEST(LMemoryStreamTextTest, TypedValuesAreWrittenAsLittleEndianImages)
{
    LMemoryStream stream;
    // Examples of the expected images: int32 -2 is FE FF FF FF, float 1.0 is 00 00 80 3F, double
    // -2.5 ends 04 C0, and Sixteen is laid out field by field.
    stream << int16_t{1} << int32_t{-2} << uint8_t{0xAB} << char16_t{0x4E2D} << int64_t{0x0102030405060708} << 1.0f
           << -2.5 << Sixteen{14, 2, 0x80, 1, 5};
    const std::string expected = std::string("\x01\x00", 2) + "\xFE\xFF\xFF\xFF" + "\xAB" + "\x2D\x4E" +
                                 "\x08\x07\x06\x05\x04\x03\x02\x01" + std::string("\x00\x00\x80\x3F", 4) +
                                 std::string("\x00\x00\x00\x00\x00\x00\x04\xC0", 8) +
                                 std::string("\x0E\x00\x02\x80\x01\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00", 16);
    EXPECT_EQ(Contents(stream), expected);

    stream.SetPosition(0);
    int16_t a = 0;
    int32_t b = 0;
    uint8_t c = 0;
    char16_t d = 0;
    int64_t e = 0;
    float f = 0;
    double g = 0;
    Sixteen h{};
    // Reading in the same order restores every value and ends at the size.
    stream >> a >> b >> c >> d >> e >> f >> g >> h;
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, -2);
    EXPECT_EQ(c, 0xAB);
    EXPECT_EQ(d, 0x4E2D);
    EXPECT_EQ(e, 0x0102030405060708);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(g, -2.5);
    EXPECT_EQ(h.tag, 14);
    EXPECT_EQ(h.low, 5u);
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
}

TEST(LMemoryStreamTextTest, TypedReadWithTooFewBytesChangesNothing)
{
    LMemoryStream stream;
    Filled(stream, "abc");
    int32_t value = 77;
    // Four bytes are needed but only 3 remain, so both the value and the position stay as they
    // were.
    stream >> value;
    EXPECT_EQ(value, 77);
    EXPECT_EQ(stream.GetPosition(), 0u);
    uint16_t pair = 0;
    stream >> pair >> value;
    // "ab" read as a little-endian uint16 is 0x6261; the int32 after it fails with 1 byte left.
    EXPECT_EQ(pair, 0x6261);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(stream.GetPosition(), 2u);

    // Writing inside the data grows only by what passes the end.
    stream << int32_t{0};
    // Four bytes from position 2 in a 3-byte stream overwrite 1 and append 3, giving size 6.
    EXPECT_EQ(stream.GetSize(), 6u);
}

// The concepts are true just when the operator compiles for T, so the asserts below test overload
// selection, not runtime bytes.
template <typename T>
concept Writable = requires(LMemoryStream& stream, const T& value) { stream << value; };
template <typename T>
concept Readable = requires(LMemoryStream& stream, T& value) { stream >> value; };

// Pointers, bool, long double and widths other than 1, 2, 4, 8, 16 have no
// memory image the other side could read.
static_assert(Writable<int32_t> && Readable<int32_t>);
static_assert(Writable<double> && Readable<double>);
static_assert(Writable<Sixteen> && Readable<Sixteen>);
static_assert(!Writable<int*> && !Readable<int*>);
static_assert(!Writable<const void*>);
static_assert(!Writable<bool> && !Readable<bool>);
static_assert(!Writable<long double> && !Readable<long double>);
static_assert(!Readable<char[4]>);
static_assert(!Writable<int[4]>);
static_assert(!Writable<std::nullptr_t>);
struct Three {
    char bytes[3];
};
// Three is 3 bytes wide, a width the typed operators reject.
static_assert(!Writable<Three> && !Readable<Three>);
// Texts go to the string writers, not the typed template.
static_assert(Writable<std::string> && Readable<std::string> && Readable<LStringA>);

}  // namespace
