// The memory stream's converting writers, searches and text splitting. The
// expected bytes come from Python's codecs: 'cp936', 'gb18030', 'utf-8' and
// 'utf-16-le'.
#include "lib/core/streams/Stream.h"

#include "tests/lib/core/streams/stream_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using streamtest::Contents;
using streamtest::Filled;

// "a€汉😀" in the four encodings.
const std::string kUtf8 = "a\xE2\x82\xAC\xE6\xB1\x89\xF0\x9F\x98\x80";
const std::string kGb18030 = "a\xA2\xE3\xBA\xBA\x94\x39\xFC\x36";
const std::string kUtf16 = std::string("a\0\xAC\x20\x49\x6C\x3D\xD8\x00\xDE", 10);
// The same text as UTF-16 code units; the last character lies above U+FFFF, so it takes a
// surrogate pair.
const std::u16string kWide = u"a\u20AC\u6C49\U0001F600";
// "汉字" in code page 936 and in UTF-8.
const std::string kHanzi936 = "\xBA\xBA\xD7\xD6";
const std::string kHanziUtf8 = "\xE6\xB1\x89\xE5\xAD\x97";
const std::string kHanziUtf16 = "\x49\x6C\x57\x5B";

// Shows the bytes as spaced uppercase pairs so that a failed comparison shows which byte differs,
// for example "a\x01" gives "61 01".
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
        if (!hex.empty())
            hex += ' ';
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// One case per converter call: a name for the trace, a call to run on a stream, and the bytes it
// must leave there.
struct ConverterCase {
    const char* name;
    std::function<void(LMemoryStream&)> write;
    std::string bytes;  // what it writes; empty: nothing
};

const std::vector<ConverterCase>& ConverterCases()
{
    // Built once on first call and shared by both tests below. A length of -1 means the text runs
    // to its terminator; the case names say whether that terminator is written. An explicit length
    // is a count of source units and never includes a terminator in the count.
    static const std::vector<ConverterCase> cases = {
        {"UTF8AsUnicode -1 writes the NUL unit",
         [](LMemoryStream& s) { s.WriteUTF8AsUnicode(kUtf8.c_str(), -1); },
         kUtf16 + std::string(2, '\0')},
        {"UTF8AsUnicode explicit length",
         [](LMemoryStream& s) { s.WriteUTF8AsUnicode(kUtf8.c_str(), 4); },
         std::string("a\0\xAC\x20", 4)},
        {"UTF8AsUnicode invalid byte",
         [](LMemoryStream& s) { s.WriteUTF8AsUnicode("a\xFF", 2); },
         std::string("a\0\xFD\xFF", 4)},
        {"CodePageAsUnicode 54936 -1",
         [](LMemoryStream& s) { s.WriteCodePageAsUnicode(kGb18030.c_str(), -1, 54936); },
         kUtf16 + std::string(2, '\0')},
        {"CodePageAsUnicode 936 explicit",
         [](LMemoryStream& s) { s.WriteCodePageAsUnicode(kHanzi936.c_str(), 4, 936); },
         kHanziUtf16},
        {"UnicodeAsCodePage 936 -1 writes the NUL byte",
         [](LMemoryStream& s) { s.WriteUnicodeAsCodePage(u"ab", -1, 936); },
         std::string("ab\0", 3)},
        {"UnicodeAsCodePage 54936 -1",
         [](LMemoryStream& s) { s.WriteUnicodeAsCodePage(kWide.c_str(), -1, 54936); },
         kGb18030 + std::string(1, '\0')},
        {"UnicodeAsCodePage 936 unmappable",
         [](LMemoryStream& s) { s.WriteUnicodeAsCodePage(u"\u6C49\U0001F600", 3, 936); },
         "\xBA\xBA?"},
        {"UnicodeAsUTF8 -1 writes no NUL", [](LMemoryStream& s) { s.WriteUnicodeAsUTF8(u"ab", -1); }, "ab"},
        {"UnicodeAsUTF8 -1", [](LMemoryStream& s) { s.WriteUnicodeAsUTF8(kWide.c_str(), -1); }, kUtf8},
        {"UnicodeAsUTF8 explicit keeps NULs",
         [](LMemoryStream& s) { s.WriteUnicodeAsUTF8(u"a\0b", 3); },
         std::string("a\0b", 3)},
        {"UnicodeAsUTF8 lone surrogate",
         [](LMemoryStream& s) { s.WriteUnicodeAsUTF8(u"\xD800z", 2); },
         "\xEF\xBF\xBDz"},
        {"UTF8AsCodePage ends with NUL",
         [](LMemoryStream& s) { s.WriteUTF8AsCodePage(kUtf8.c_str(), -1, 54936); },
         kGb18030 + std::string(1, '\0')},
        {"UTF8AsCodePage explicit length",
         [](LMemoryStream& s) { s.WriteUTF8AsCodePage(kHanziUtf8.c_str(), 3, 936); },
         std::string("\xBA\xBA\0", 3)},
        {"UTF8AsCodePage empty is one NUL",
         [](LMemoryStream& s) { s.WriteUTF8AsCodePage("", -1, 54936); },
         std::string(1, '\0')},
        {"CodePageAsUTF8 writes no NUL",
         [](LMemoryStream& s) { s.WriteCodePageAsUTF8(kGb18030.c_str(), -1, 54936); },
         kUtf8},
        {"CodePageAsUTF8 936 explicit",
         [](LMemoryStream& s) { s.WriteCodePageAsUTF8(kHanzi936.c_str(), 4, 936); },
         kHanziUtf8},
        // Conversions that yield nothing write nothing.
        {"UnicodeAsUTF8 empty", [](LMemoryStream& s) { s.WriteUnicodeAsUTF8(u"", -1); }, ""},
        {"UTF8AsUnicode length 0", [](LMemoryStream& s) { s.WriteUTF8AsUnicode("abc", 0); }, ""},
        {"UnicodeAsCodePage 1200", [](LMemoryStream& s) { s.WriteUnicodeAsCodePage(u"ab", -1, 1200); }, ""},
        {"CodePageAsUnicode 1201", [](LMemoryStream& s) { s.WriteCodePageAsUnicode("ab", -1, 1201); }, ""},
        {"UTF8AsCodePage 1200", [](LMemoryStream& s) { s.WriteUTF8AsCodePage("ab", -1, 1200); }, ""},
        {"null text", [](LMemoryStream& s) { s.WriteUnicodeAsUTF8(nullptr, -1); }, ""},
    };
    return cases;
}

TEST(LMemoryStreamConvertTest, ConvertersWriteTheReferenceBytes)
{
    for (const ConverterCase& c : ConverterCases()) {
        SCOPED_TRACE(c.name);
        LMemoryStream stream;
        // Each converter runs on an empty stream; afterwards the contents and the position must
        // both equal the expected bytes, compared as Hex text so a mismatch is readable.
        c.write(stream);
        EXPECT_EQ(Hex(Contents(stream)), Hex(c.bytes));
        EXPECT_EQ(stream.GetPosition(), c.bytes.size());
    }
}

TEST(LMemoryStreamConvertTest, ConvertersCutTheSizeAfterWhatTheyWrote)
{
    for (const ConverterCase& c : ConverterCases()) {
        SCOPED_TRACE(c.name);
        LMemoryStream stream;
        // The stream is prefilled and written from position 2, so the test sees whether a
        // converter cuts the size right after its output: writing "ab" there must leave "01ab"
        // with size 4, not "01ab456789".
        Filled(stream, "0123456789");
        stream.SetPosition(2);
        c.write(stream);
        // Writing nothing leaves the stream uncut.
        const std::string expected = c.bytes.empty() ? "0123456789" : "01" + c.bytes;
        EXPECT_EQ(Hex(Contents(stream)), Hex(expected));
        // The position ends right after the written bytes, or stays at 2 when nothing was written.
        EXPECT_EQ(stream.GetPosition(), c.bytes.empty() ? 2u : expected.size());
    }
}

// ---- Searching -------------------------------------------------------------------------------------

std::string Utf16(const std::u16string& text)
{
    // Copies the code units' raw storage, two bytes per unit, so a memory stream can be filled
    // with wide text.
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

TEST(LMemoryStreamConvertTest, NarrowFindCountsFromTheStartOfTheMemory)
{
    struct Case {
        uint64_t position;
        const char* text;
        int found;
    };
    // The search starts at the position but the result is a byte offset from the start of the
    // memory: from 3 the "cd" at 2 is skipped and the one at 6 is found. Empty text is found at
    // the position itself, even at the end (8), and null text behaves like empty text.
    const Case cases[] = {
        {0, "cd", 2},
        {3, "cd", 6},
        {7, "cd", -1},
        {0, "abcdabcdX", -1},
        {4, "abcd", 4},
        {0, "dab", 3},
        {5, "", 5},
        {8, "", 8},
        {8, "a", -1},
        {0, nullptr, 0},
    };
    LMemoryStream stream;
    Filled(stream, "abcdabcd");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " " + (c.text ? c.text : "null"));
        stream.SetPosition(c.position);
        EXPECT_EQ(stream.Find(c.text), c.found);
        EXPECT_EQ(stream.Find(std::string(c.text ? c.text : "")), c.found);
        // Find never moves the position.
        EXPECT_EQ(stream.GetPosition(), c.position);
    }
}

TEST(LMemoryStreamConvertTest, WideFindCountsUnitsFromThePosition)
{
    LMemoryStream stream;
    // One odd byte first, so that the units from position 1 are unaligned.
    Filled(stream, "#" + Utf16(u"xy\u6C49z\u6C49"));
    struct Case {
        uint64_t position;
        const char16_t* text;
        int found;
    };
    const Case cases[] = {
        {1, u"\u6C49", 2},
        {1, u"\u6C49z", 2},
        {3, u"\u6C49", 1},
        {7, u"\u6C49", 1},
        {1, u"zz", -1},
        {1, u"", 0},
        {9, u"", 0},
        {10, u"", -1},
        {11, u"x", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        stream.SetPosition(c.position);
        EXPECT_EQ(stream.Find(c.text), c.found);
        EXPECT_EQ(stream.Find(std::u16string(c.text)), c.found);
    }
}

TEST(LMemoryStreamConvertTest, ReadUntilTakesThroughTheDelimiter)
{
    LMemoryStream narrow;
    Filled(narrow, "ab\r\ncd\r\n");
    // ReadUntil returns the text up to and including the delimiter and moves the position past it;
    // a limit of 0 means the search is not limited.
    EXPECT_EQ(narrow.ReadUntil("\r\n", 0), "ab\r\n");
    EXPECT_EQ(narrow.GetPosition(), 4u);
    // The window is limit bytes from the position; a delimiter that only
    // begins inside it is not found.
    EXPECT_EQ(narrow.ReadUntil("\r\n", 3), "");
    EXPECT_EQ(narrow.GetPosition(), 4u);
    // From position 4 with a limit of 4 the window covers "cd\r\n" whole, so the read succeeds and
    // reaches 8.
    EXPECT_EQ(narrow.ReadUntil(std::string("\r\n"), 4), "cd\r\n");
    EXPECT_EQ(narrow.GetPosition(), 8u);
    // At the end, on a missing delimiter and on an empty delimiter, the result is empty and the
    // position stays where it was.
    EXPECT_EQ(narrow.ReadUntil("\r\n", 0), "");
    narrow.SetPosition(0);
    EXPECT_EQ(narrow.ReadUntil("x", 100), "");
    EXPECT_EQ(narrow.ReadUntil("", 0), "");
    EXPECT_EQ(narrow.GetPosition(), 0u);

    LMemoryStream wide;
    Filled(wide, Utf16(u"ab\r\ncd"));
    // For wide text the limit counts code units: "ab\r\n" is 4 units, so a limit of 3 fails and 4
    // succeeds, while the position still advances in bytes, to 8.
    EXPECT_EQ(wide.ReadUntil(u"\r\n", 0), u"ab\r\n");
    EXPECT_EQ(wide.GetPosition(), 8u);
    wide.SetPosition(0);
    EXPECT_EQ(wide.ReadUntil(u"\r\n", 3), u"");
    EXPECT_EQ(wide.ReadUntil(std::u16string(u"\r\n"), 4), u"ab\r\n");
    // The last read ends at the "d" that closes the data, leaving the position at the full 12
    // bytes.
    EXPECT_EQ(wide.ReadUntil(u"d", 0), u"cd");
    EXPECT_EQ(wide.GetPosition(), 12u);
}

TEST(LMemoryStreamConvertTest, MidTextIsOneBasedAndClipped)
{
    // MidText reads from the start of the memory whatever the position, here 5; the 7 bytes hold 3
    // whole units.
    LMemoryStream stream;
    Filled(stream, Utf16(u"xyz") + "!");  // an odd last byte is no unit
    stream.SetPosition(5);
    struct Case {
        int start;
        int count;
        std::u16string text;
    };
    // Start is one-based, and a start below 1 reads from the first unit without shortening the
    // count, so (0, 2) gives "xy". A count that runs past the end is clipped, and a count of 0 or
    // less, or a start past the last unit, gives empty text.
    const Case cases[] = {
        {2, 100, u"yz"},
        {1, 1, u"x"},
        {0, 2, u"xy"},
        {-5, 3, u"xyz"},
        {3, 1, u"z"},
        {4, 1, u""},
        {2, 0, u""},
        {2, -1, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.count));
        EXPECT_EQ(stream.MidText(c.start, c.count), c.text);
    }
}

TEST(LMemoryStreamConvertTest, SplitTextTable)
{
    struct Case {
        std::u16string text;
        std::u16string delimiter;
        uint32_t maxCount;
        bool skipEmpty;
        std::vector<std::u16string> before;
        std::vector<std::u16string> pieces;  // out afterwards
    };
    // Pieces are appended to out, so earlier entries stay, and maxCount caps the total size of
    // out, those entries included: with "old" already there a cap of 2 adds only "a". When
    // skipEmpty is set, empty pieces are dropped before they count against the cap. A delimiter at
    // the end adds no empty piece, "a:::b" splits at the first match into "a" and ":b", and empty
    // text, text shorter than the delimiter and an empty delimiter all give nothing.
    const Case cases[] = {
        {u"a,,b,", u",", 0, false, {}, {u"a", u"", u"b"}},
        {u"a,,b,", u",", 0, true, {}, {u"a", u"b"}},
        {u"a,,b,", u",", 1, false, {}, {u"a"}},
        {u"a,,b,", u",", 2, true, {}, {u"a", u"b"}},
        {u",a", u",", 1, true, {}, {u"a"}},
        {u"a,b,c", u",", 2, false, {u"old"}, {u"old", u"a"}},
        {u"a,b", u",", 0, false, {u"old"}, {u"old", u"a", u"b"}},
        {u"abc", u",", 0, false, {}, {u"abc"}},
        {u"", u",", 0, false, {}, {}},
        {u"a::b::::c::", u"::", 0, false, {}, {u"a", u"b", u"", u"c"}},
        {u"a::b::::c::", u"::", 0, true, {}, {u"a", u"b", u"c"}},
        {u"a:::b", u"::", 0, false, {}, {u"a", u":b"}},
        {u"a::b::c", u"::", 2, false, {}, {u"a", u"b"}},
        {u"abc", u"::", 0, false, {}, {u"abc"}},
        {u"::", u"::", 0, false, {}, {}},
        {u"ab", u"::", 0, false, {}, {}},
        {u"a,b", u"", 0, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()) + " by " +
                     std::string(c.delimiter.begin(), c.delimiter.end()));
        LMemoryStream stream;
        Filled(stream, Utf16(c.text));
        // SplitText reads the whole memory, so setting the position to the end changes nothing.
        stream.SetPosition(stream.GetSize());  // the position is ignored
        std::vector<std::u16string> out = c.before;
        stream.SplitText(out, c.delimiter, c.maxCount, c.skipEmpty);
        EXPECT_EQ(out, c.pieces);
        // A one-unit delimiter is also run through the char16_t overload, which must give the same
        // pieces.
        if (c.delimiter.size() == 1) {
            std::vector<std::u16string> byChar = c.before;
            stream.SplitText(byChar, c.delimiter[0], c.maxCount, c.skipEmpty);
            EXPECT_EQ(byChar, c.pieces);
        }
    }
    // Fewer than two bytes give nothing.
    LMemoryStream one;
    // A single byte is less than one code unit, so there is no text to split.
    Filled(one, "a");
    std::vector<std::u16string> out;
    one.SplitText(out, u',', 0, false);
    EXPECT_TRUE(out.empty());
}

}  // namespace
