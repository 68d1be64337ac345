// UTF-8 (code page 65001): our own codec, checked against glibc's iconv for
// well-formed text and against the Unicode Standard's replacement of maximal
// subparts for ill-formed text.
#include "codepage_helpers.h"

#include "platform/win32/text/CodePage.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

using codepage_test::ExpectDecodes;
using codepage_test::ExpectEncodes;
using codepage_test::TextCase;
using codepage_test::ToNarrow;
using codepage_test::ToWide;
using codepage_test::Units;

namespace {

// iconv as an independent reference for well-formed text.
std::string IconvConvert(const char* to, const char* from, const std::string& input)
{
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // Four output bytes per input byte, plus 16, is more than UTF-16LE to UTF-8 can need: a 2-byte
    // unit gives at most 3 bytes, and a 4-byte pair gives 4.
    std::string out(input.size() * 4 + 16, '\0');
    // The POSIX signature takes a non-const input pointer. iconv advances in and o, and lowers
    // inLeft and outLeft, as it converts.
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* o = out.data();
    size_t outLeft = out.size();
    EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<size_t>(-1));
    iconv_close(cd);
    // outLeft is the unused tail, so cutting it off leaves exactly the converted bytes.
    out.resize(out.size() - outLeft);
    return out;
}

std::string AsBytes(const std::u16string& units)
{
    // The units' in-memory bytes, two per unit. They are labelled UTF-16LE for iconv, so this
    // relies on a little-endian host.
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

// Puts every scalar value from U+0001 to U+10FFFF into one string (1,112,063 code points), so a
// single conversion each way covers the whole range.
TEST(Utf8Test, EveryScalarValueAgreesWithIconvBothWays)
{
    std::u16string units;
    for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        // D800–DFFF are surrogate code points rather than scalar values, and they have no UTF-8
        // form.
        if (cp < 0xD800 || cp > 0xDFFF) {
            units += Units(cp);
        }
    }
    std::string reference = IconvConvert("UTF-8", "UTF-16LE", AsBytes(units));
    std::string encoded = ToNarrow(CP_UTF8, units);
    // The size check comes first, and the content check uses EXPECT_TRUE, so a mismatch reports a
    // bool rather than printing two strings several megabytes long.
    EXPECT_EQ(encoded.size(), reference.size());
    EXPECT_TRUE(encoded == reference);
    // This decodes iconv's output rather than our own encoder's, so the decoder is checked against
    // the independent reference as well.
    std::u16string decoded = ToWide(CP_UTF8, reference);
    EXPECT_EQ(decoded.size(), units.size());
    EXPECT_TRUE(decoded == units);
}

TEST(Utf8Test, KnownTextsConvertBothWays)
{
    // The NUL case is built with an explicit length of 3, because a bare u"a\0b" would end at the
    // NUL.
    const TextCase cases[] = {
        {"emoji", u"\U0001F600", "F0 9F 98 80"},
        {"Chinese", u"中文", "E4 B8 AD E6 96 87"},
        {"two-byte form", u"\u00E9", "C3 A9"},
        {"NUL inside", std::u16string(u"a\0b", 3), "61 00 62"},
        {"last code point", u"\U0010FFFF", "F4 8F BF BF"},
        {"long ASCII run then more",
         u"abcdefghijklmnopq\u00E9rstuvwxyz0123",
         "61 62 63 64 65 66 67 68 69 6A 6B 6C "
         "6D 6E 6F 70 71 C3 A9 72 73 74 75 76 77 "
         "78 79 7A 30 31 32 33"},
    };
    ExpectEncodes(CP_UTF8, cases);
    ExpectDecodes(CP_UTF8, cases);
}

// An unpaired surrogate becomes EF BF BD, the UTF-8 form of U+FFFD, and the next unit is looked at
// afresh. In "two highs, then a low", the first high is replaced and the second pairs with the
// low. Only encoding is checked, because decoding EF BF BD gives U+FFFD, not the surrogate.
TEST(Utf8Test, UnpairedSurrogatesEncodeAsTheReplacementCharacter)
{
    const TextCase cases[] = {
        {"high alone", u"\xD800", "EF BF BD"},
        {"low alone", u"\xDC00", "EF BF BD"},
        {"high at the end after a pair", u"\xD83D\xDE00\xD83D", "F0 9F 98 80 EF BF BD"},
        {"two highs, then a low", u"\xD800\xD800\xDC00", "EF BF BD F0 90 80 80"},
        {"low before high", u"\xDC00\xD800", "EF BF BD EF BF BD"},
        {"high before ASCII",
         u"\xD800"
         "abcd",
         "EF BF BD 61 62 63 64"},
    };
    ExpectEncodes(CP_UTF8, cases);
}

// Each maximal subpart becomes one U+FFFD; a maximal subpart is the longest prefix of a
// well-formed sequence, or a single byte if there is none. E4 B8 41 gives one replacement and then
// A. C0 80 gives two, because C0 never starts a well-formed sequence. F4 90 80 80 gives four,
// because after F4 only 80–8F may follow.
TEST(Utf8Test, IllFormedInputGivesOneReplacementPerMaximalSubpart)
{
    const TextCase cases[] = {
        // The Unicode Standard's own example (chapter 3, U+FFFD substitution).
        {"standard example", u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd", "61 F1 80 80 E1 80 C2 62 80 63 80 BF 64"},
        {"lone trail byte", u"\uFFFD", "80"},
        {"overlong two-byte lead", u"\uFFFD\uFFFD", "C0 80"},
        {"overlong three-byte form", u"\uFFFD\uFFFD\uFFFD", "E0 80 80"},
        {"encoded surrogate", u"\uFFFD\uFFFD\uFFFD", "ED A0 80"},
        {"past U+10FFFF", u"\uFFFD\uFFFD\uFFFD\uFFFD", "F4 90 80 80"},
        {"byte F5", u"\uFFFD", "F5"},
        {"byte FF", u"\uFFFD", "FF"},
        {"two of three bytes at the end", u"\uFFFD", "E4 B8"},
        {"three of four bytes at the end", u"\uFFFD", "F0 9F 98"},
        {"sequence broken by ASCII", u"\uFFFDA", "E4 B8 41"},
        {"sequence broken by a new lead", u"\uFFFD中", "E4 E4 B8 AD"},
        {"invalid byte inside an ASCII run",
         u"abcdefg\uFFFDhijklmno",
         "61 62 63 64 65 66 67 FF 68 69 6A 6B 6C 6D 6E 6F"},
    };
    ExpectDecodes(CP_UTF8, cases);
}

}  // namespace
