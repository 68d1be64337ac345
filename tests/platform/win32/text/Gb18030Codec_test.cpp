// GB18030 (code page 54936) against the reference table in
// data/gb18030_table.txt, written once from Python's gb18030 codec, which
// maps the same way as code page 54936.
#include "codepage_helpers.h"

#include "platform/win32/text/CodePage.h"
#include "platform/win32/types/LastError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using codepage_test::Bytes;
using codepage_test::ExpectDecodes;
using codepage_test::ExpectEncodes;
using codepage_test::Hex;
using codepage_test::ToNarrow;
using codepage_test::TextCase;
using codepage_test::ToWide;
using codepage_test::Units;

namespace {

// One code of the table: up to four bytes, first byte highest.
struct Code {
    // The bytes are packed first byte highest, so 81 30 81 30 is held as 0x81308130.
    uint32_t value;
    int length;  // 2 or 4

    // Emits length bytes starting from the high end, so {0xD6D0, 2} gives "\xD6\xD0".
    std::string Text() const
    {
        std::string s;
        for (int i = length - 1; i >= 0; --i) {
            s.push_back(static_cast<char>(value >> (8 * i)));
        }
        return s;
    }

    // The code that follows in the table's order.
    Code Next() const
    {
        // Two-byte codes step the trail through 40..7E and then 80..FE, skipping 7F. After FE, the
        // lead rises and the trail restarts at 40. For example, 817E becomes 8180 and 81FE becomes
        // 8240.
        if (length == 2) {
            uint32_t lead = value >> 8;
            uint32_t trail = value & 0xFF;
            trail = trail == 0x7E ? 0x80 : trail == 0xFE ? 0x40 : trail + 1;
            return {((trail == 0x40 ? lead + 1 : lead) << 8) | trail, 2};
        }
        // Four-byte codes count like a mixed-radix number. The second and fourth bytes run 30..39,
        // the third runs 81..FE, and the first simply increments. For example, 81308139 becomes
        // 81308230 and 8130FE39 becomes 81318130.
        uint32_t b[4] = {value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF};
        if (++b[3] > 0x39) {
            b[3] = 0x30;
            if (++b[2] > 0xFE) {
                b[2] = 0x81;
                if (++b[1] > 0x39) {
                    b[1] = 0x30;
                    ++b[0];
                }
            }
        }
        return {(b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3], 4};
    }
};

// One code and the code point it stands for.
struct Mapping {
    Code code;
    uint32_t codePoint;
};

// bmp holds every first-plane code separately. The supplementary planes are kept only as a start
// code, a start code point and a count, because Next() walks them in order.
struct Table {
    std::vector<Mapping> bmp;       // every two-byte code, then every four-byte code up to 8431A439
    Code supplementaryFirst{0, 4};  // the code of U+10000; the planes above run linearly from it
    uint32_t supplementaryFirstCodePoint = 0;
    // The number of supplementary code points that run from supplementaryFirst.
    uint32_t supplementaryCount = 0;
};

// The table is built once, on first use, into a function-local static. Each data row is a first
// code in hex, a code point in hex and a count in decimal, and it expands into count consecutive
// codes and code points. Blank and '#' lines are skipped. If the file is missing, the EXPECT fails
// and the table stays empty.
const Table& ReferenceTable()
{
    static const Table table = [] {
        Table t;
        std::ifstream in(LHOST_TEST_DATA_DIR "/gb18030_table.txt");
        EXPECT_TRUE(in.good()) << "missing gb18030_table.txt";
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            std::istringstream row(line);
            std::string first;
            uint32_t codePoint = 0;
            uint32_t count = 0;
            row >> first >> std::hex >> codePoint >> std::dec >> count;
            // The code length comes from the number of hex digits: "D6D0" gives 2 bytes and
            // "81308130" gives 4.
            Code code{static_cast<uint32_t>(std::stoul(first, nullptr, 16)), static_cast<int>(first.size() / 2)};
            // A four-byte row at or past 90308130 is recorded as the supplementary run instead of
            // being expanded, which keeps bmp to the first plane.
            if (code.length == 4 && code.value >= 0x90308130) {
                t.supplementaryFirst = code;
                t.supplementaryFirstCodePoint = codePoint;
                t.supplementaryCount = count;
                continue;
            }
            for (uint32_t i = 0; i < count; ++i) {
                t.bmp.push_back({code, codePoint + i});
                code = code.Next();
            }
        }
        return t;
    }();
    return table;
}

// The reference mapping of one code point, from the table.
std::string ReferenceCode(uint32_t codePoint)
{
    // A supplementary point is reached by stepping Next() from the start code, one step per code
    // point. Other points use a linear search of bmp. Below 0x80 a point maps to its own single
    // byte, and anything unmapped gives an empty string.
    const Table& t = ReferenceTable();
    if (codePoint >= t.supplementaryFirstCodePoint) {
        Code code = t.supplementaryFirst;
        for (uint32_t i = t.supplementaryFirstCodePoint; i < codePoint; ++i) {
            code = code.Next();
        }
        return code.Text();
    }
    for (const Mapping& m : t.bmp) {
        if (m.codePoint == codePoint) {
            return m.code.Text();
        }
    }
    return codePoint < 0x80 ? std::string(1, static_cast<char>(codePoint)) : std::string();
}

// Only bmp is searched. A return of 0 means not found, and callers assert against it.
uint32_t ReferenceCodePoint(std::string_view code)
{
    for (const Mapping& m : ReferenceTable().bmp) {
        if (m.code.Text() == code) {
            return m.codePoint;
        }
    }
    return 0;
}

// The first place two conversions differ, for a readable failure.
template <typename S>
size_t FirstDifference(const S& a, const S& b)
{
    // Returns the length of the common prefix, which equals the shorter size when one string is a
    // prefix of the other.
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        ++i;
    }
    return i;
}

TEST(Gb18030TableTest, TheTableCoversEveryCodePointOfTheFirstPlane)
{
    const Table& t = ReferenceTable();
    // The first term is 126 leads (81..FE) times 190 trails (40..7E and 80..FE), as Next() steps
    // them; the second is the table's four-byte first-plane codes.
    ASSERT_EQ(t.bmp.size(), 23940u + 39420u);
    std::vector<bool> seen(0x10000, false);
    for (const Mapping& m : t.bmp) {
        ASSERT_LT(m.codePoint, 0x10000u);
        EXPECT_FALSE(seen[m.codePoint]) << std::hex << m.codePoint;
        seen[m.codePoint] = true;
    }
    // Surrogate code points are the only values from 0x80 up that may lack a code.
    for (uint32_t cp = 0x80; cp < 0x10000; ++cp) {
        EXPECT_TRUE(seen[cp] || (cp >= 0xD800 && cp <= 0xDFFF)) << std::hex << cp;
    }
    EXPECT_EQ(t.supplementaryFirst.value, 0x90308130u);
    EXPECT_EQ(t.supplementaryFirstCodePoint, 0x10000u);
    EXPECT_EQ(t.supplementaryCount, 0x100000u);
}

// Once as one run of codes, and once with a line end after every 64 codes:
// the converter takes long texts in pieces that end before such a byte, and
// pieces with and without the codes glibc decodes otherwise go different ways.
TEST(Gb18030TableTest, EveryCodeOfTheFirstPlaneDecodesAsTheReference)
{
    for (bool lines : {false, true}) {
        SCOPED_TRACE(lines ? "in lines" : "in one run");
        std::string input;
        std::u16string expected;
        std::vector<size_t> codeAt;  // the table entry behind each expected unit
        const std::vector<Mapping>& table = ReferenceTable().bmp;
        for (size_t i = 0; i < table.size(); ++i) {
            input += table[i].code.Text();
            expected.push_back(static_cast<char16_t>(table[i].codePoint));
            codeAt.push_back(i);
            // A line end follows every 64th code. codeAt repeats i for it, so a difference at the
            // line end still names the code before it.
            if (lines && i % 64 == 63) {
                input += '\n';
                expected.push_back(u'\n');
                codeAt.push_back(i);
            }
        }
        std::u16string actual = ToWide(CP_GB18030, input);
        // Only the first mismatch is reported, with two actual units against one expected, to keep
        // the failure short.
        size_t at = FirstDifference(actual, expected);
        if (at < expected.size()) {
            const Mapping& m = table[codeAt[at]];
            ADD_FAILURE() << "near code " << Hex(m.code.Text()) << ": " << Hex(actual.substr(at, 2)) << ", expected "
                          << Hex(expected.substr(at, 1));
        }
        EXPECT_EQ(actual.size(), expected.size());
    }
}

TEST(Gb18030TableTest, EveryCodePointOfTheFirstPlaneEncodesAsTheReference)
{
    std::u16string input;
    std::string expected;
    for (const Mapping& m : ReferenceTable().bmp) {
        input.push_back(static_cast<char16_t>(m.codePoint));
        expected += m.code.Text();
    }
    std::string actual = ToNarrow(CP_GB18030, input);
    // On a mismatch, each code point is re-encoded alone so that every wrong one is named. The
    // test then fails with the first differing byte.
    if (actual != expected) {
        for (const Mapping& m : ReferenceTable().bmp) {
            std::u16string one(1, static_cast<char16_t>(m.codePoint));
            EXPECT_EQ(Hex(ToNarrow(CP_GB18030, one)), Hex(m.code.Text())) << "U+" << std::hex << m.codePoint;
        }
        FAIL() << "first difference at byte " << FirstDifference(actual, expected);
    }
}

TEST(Gb18030TableTest, TheSupplementaryPlanesRunLinearlyBothWays)
{
    const Table& t = ReferenceTable();
    std::string codes;
    std::u16string units;
    Code code = t.supplementaryFirst;
    // Builds all 0x100000 supplementary codes with their surrogate pairs and converts each
    // direction in one call.
    for (uint32_t i = 0; i < t.supplementaryCount; ++i) {
        codes += code.Text();
        units += Units(t.supplementaryFirstCodePoint + i);
        code = code.Next();
    }
    std::u16string decoded = ToWide(CP_GB18030, codes);
    size_t i = FirstDifference(decoded, units);
    EXPECT_EQ(i, units.size()) << "unit " << i;
    EXPECT_EQ(decoded.size(), units.size());
    std::string encoded = ToNarrow(CP_GB18030, units);
    i = FirstDifference(encoded, codes);
    EXPECT_EQ(i, codes.size()) << "byte " << i;
    EXPECT_EQ(encoded.size(), codes.size());
    // The code after the last one holds nothing.
    EXPECT_EQ(Hex(code.Text()), "E3 32 9A 36");
    EXPECT_EQ(ToWide(CP_GB18030, code.Text()), u"\uFFFD");
}

TEST(Gb18030Test, KnownTextsConvertBothWays)
{
    const TextCase cases[] = {
        {"Chinese", u"中文", "D6 D0 CE C4"},
        {"first four-byte code", u"\u0080", "81 30 81 30"},
        {"last code of the first plane", u"\uFFFF", "84 31 A4 39"},
        {"replacement character", u"\uFFFD", "84 31 A4 37"},
        {"euro sign", u"\u20AC", "A2 E3"},
        {"surrogate pair", u"\U00020000", "95 32 82 36"},
        {"emoji", u"\U0001F600", "94 39 FC 36"},
        {"last code point", u"\U0010FFFF", "E3 32 9A 35"},
        {"ASCII with NUL", std::u16string(u"a\0b", 3), "61 00 62"},
        {"A8BC is Private Use", u"\uE7C7", "A8 BC"},
        {"FE51 is Private Use", u"\uE816", "FE 51"},
        {"A6D9 is Private Use", u"\uE78D", "A6 D9"},
        {"U+1E3F takes four bytes", u"\u1E3F", "81 35 F4 37"},
        {"U+20087 takes four bytes", u"\U00020087", "95 32 90 31"},
        {"U+FE10 takes four bytes", u"\uFE10", "84 31 82 36"},
        {"U+9FB4 takes four bytes", u"\u9FB4", "82 35 90 37"},
        {"mixed", u"a中\U0001F600\uE7C7b", "61 D6 D0 94 39 FC 36 A8 BC 62"},
    };
    // The same cases are checked in both directions.
    ExpectEncodes(CP_GB18030, cases);
    ExpectDecodes(CP_GB18030, cases);
}

// Where glibc disagrees with the reference: 44 codes it decodes otherwise and
// 6 supplementary code points it encodes otherwise. Each alone, and all of
// them in one text between other characters, so that the converter's cuts
// between its own table and iconv are exercised at every position.
TEST(Gb18030Test, FixupCodesAgreeWithTheReferenceAloneAndInText)
{
    std::vector<std::string> codes;
    for (const char* hex :
         {"A6D9", "A6DA", "A6DB", "A6DC", "A6DD", "A6DE", "A6DF", "A6EC", "A6ED", "A6F3", "A8BC", "FE51", "FE52",
          "FE53", "FE59", "FE61", "FE66", "FE67", "FE6C", "FE6D", "FE76", "FE7E", "FE90", "FE91", "FEA0", "8135F437"}) {
        codes.push_back(Bytes(hex));
    }
    // Two runs of consecutive four-byte codes are stepped by Next(), with 8 codes in the first and
    // 10 in the second. Together with the 26 listed codes, they must total 44.
    for (uint32_t code = 0x82359037; code <= 0x82359134; code = Code{code, 4}.Next().value) {
        codes.push_back(Code{code, 4}.Text());
    }
    for (uint32_t code = 0x84318236; code <= 0x84318335; code = Code{code, 4}.Next().value) {
        codes.push_back(Code{code, 4}.Text());
    }
    ASSERT_EQ(codes.size(), 44u);
    std::vector<std::pair<std::string, std::u16string>> pairs;
    for (const std::string& code : codes) {
        // Each code's point comes from the table, and the ASSERT stops the test if one is absent.
        uint32_t cp = ReferenceCodePoint(code);
        ASSERT_NE(cp, 0u) << Hex(code);
        pairs.emplace_back(code, Units(cp));
    }
    // These six supplementary points are expected to encode as the table's codes.
    for (uint32_t cp : {0x20087, 0x20089, 0x200CC, 0x215D7, 0x2298F, 0x241FE}) {
        pairs.emplace_back(ReferenceCode(cp), Units(cp));
    }

    std::string text;
    std::u16string wide;
    // The separators cycle with k % 4: nothing, an ASCII letter, a two-byte code and a four-byte
    // supplementary code. Each code therefore meets every kind of neighbour.
    const std::pair<std::string, std::u16string> between[] = {
        {"", u""}, {"x", u"x"}, {Bytes("D6D0"), u"中"}, {Bytes("9439FC36"), u"\U0001F600"}};
    size_t k = 0;
    for (const auto& [code, units] : pairs) {
        SCOPED_TRACE(Hex(code));
        EXPECT_EQ(Hex(ToWide(CP_GB18030, code)), Hex(units));
        EXPECT_EQ(Hex(ToNarrow(CP_GB18030, units)), Hex(code));
        text += code + between[k % 4].first;
        wide += units + between[k % 4].second;
        ++k;
    }
    EXPECT_EQ(Hex(ToWide(CP_GB18030, text)), Hex(wide));
    EXPECT_EQ(Hex(ToNarrow(CP_GB18030, wide)), Hex(text));
}

TEST(Gb18030Test, InvalidSequencesBecomeOneReplacementEach)
{
    // The expected text shows how many bytes a bad sequence takes. For example, "81 30 41" gives
    // one U+FFFD and then 'A', so the broken start takes only 81 30.
    const TextCase cases[] = {
        {"single 80", u"\uFFFD", "80"},
        {"single FF", u"\uFFFD", "FF"},
        {"80 between letters", u"a\uFFFDb", "61 80 62"},
        {"lead byte at the end", u"\uFFFD", "81"},
        {"four-byte start at the end", u"\uFFFD", "81 30"},
        {"three of four bytes at the end", u"\uFFFD", "81 30 81"},
        {"lead byte before a space", u"\uFFFD ", "81 20"},
        {"lead byte before DEL", u"\uFFFD\u007F", "81 7F"},
        {"lead byte before FF", u"\uFFFD\uFFFD", "81 FF"},
        {"four-byte start broken at the third byte", u"\uFFFDA", "81 30 41"},
        {"four-byte start broken at the fourth byte", u"\uFFFDA", "81 30 81 41"},
        {"broken start before a fix-up code", u"\uFFFD\uE78D", "81 30 81 A6 D9"},
        {"a pair ending on A6, then a lone lead byte", u"\u4EF8\uFFFD", "81 A6 D9"},
        {"unassigned four-byte code", u"\uFFFD", "84 31 A5 30"},
        {"four-byte code between the planes", u"\uFFFD", "85 30 81 30"},
        {"past U+10FFFF", u"\uFFFD", "E3 32 9A 36"},
        {"last four-byte code", u"\uFFFD", "FE 39 FE 39"},
        {"fix-up code, then 80 and a lone lead byte", u"\uE78D\uFFFD\uFFFD", "A6 D9 80 A6"},
        {"Chinese cut by the length", u"中\uFFFD", "D6 D0 CE"},
    };
    ExpectDecodes(CP_GB18030, cases);
}

TEST(Gb18030Test, UnpairedSurrogatesBecomeQuestionMarks)
{
    const TextCase cases[] = {
        {"high surrogate alone", u"\xD800", "3F"},
        {"low surrogate alone", u"\xDC00", "3F"},
        {"high surrogate before a letter", u"\xD800\x0061", "3F 61"},
        {"low before high", u"\xDC00\xD800", "3F 3F"},
        {"pair, then a high surrogate at the end", u"\xD83D\xDE00\xD83D", "94 39 FC 36 3F"},
        {"fix-up code, then a high surrogate", u"\xE78D\xD800", "A6 D9 3F"},
        {"high surrogate before a fix-up code", u"\xD800\x1E3F", "3F 81 35 F4 37"},
        {"high half of a fix-up pair, unpaired", u"\xD840\x0041", "3F 41"},
        {"low half of a fix-up pair, unpaired", u"\xDC87", "3F"},
    };
    ExpectEncodes(CP_GB18030, cases);
}

TEST(Gb18030Test, TheDefaultCharacterReplacesAndIsReported)
{
    // The code point U+DC00 is an unpaired surrogate, so '*' replaces it and the other two
    // characters keep their single bytes.
    char out[8] = {};
    BOOL used = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_GB18030,
                                  0,
                                  u"a\xDC00"
                                  "b",
                                  3,
                                  out,
                                  8,
                                  "*",
                                  &used),
              3);
    EXPECT_EQ(std::string(out, 3), "a*b");
    EXPECT_EQ(used, TRUE);
    // The same used variable must be set back to FALSE when the call replaces nothing.
    EXPECT_EQ(WideCharToMultiByte(CP_GB18030, 0, u"中", 1, out, 8, "*", &used), 2);
    EXPECT_EQ(used, FALSE);
}

}  // namespace
