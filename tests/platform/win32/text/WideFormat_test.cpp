/*
 * Tests the wide formatting functions crt::vsnwprintf and crt::snwprintf, and the narrow
 * crt::vsnprintf, through two small wrappers. In wide formats, lower-case s and c take wide
 * arguments and upper-case ones take narrow arguments, which are converted through the current
 * ANSI code page. Width and precision count UTF-16 units, and precision never splits a surrogate
 * pair. Output that does not fit returns -1, and so do formats using %n, positional arguments or
 * unknown conversions; a refused format leaves an empty string when there is room. The narrow
 * function returns the full needed length, as C99 does, but it also refuses every form of %n.
 */
#include "platform/win32/text/WideFormat.h"

#include "platform/win32/text/CodePage.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// The formatted text, embedded NULs included, or "<refused>" for -1.
std::u16string format(const char16_t* fmt, ...)
{
    char16_t buf[1024];
    va_list args;
    va_start(args, fmt);
    // A negative result, from a refused format or from output that does not fit in 1024 units,
    // becomes "<refused>". Otherwise exactly n units are kept, so embedded NULs survive.
    const int n = crt::vsnwprintf(buf, 1024, fmt, args);
    va_end(args);
    if (n < 0)
        return u"<refused>";
    return std::u16string(buf, static_cast<size_t>(n));
}

// The format attribute lets the compiler check each call's arguments against a literal narrow
// format.
__attribute__((format(printf, 3, 4))) int narrowFormat(char* buf, size_t n, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int result = crt::vsnprintf(buf, n, fmt, args);
    va_end(args);
    return result;
}

TEST(WideFormatTest, StringArgumentsFollowTheWideRules)
{
    // Lower-case letters take wide arguments, upper-case narrow ones; h is
    // always narrow, l and w always wide.
    EXPECT_EQ(format(u"[%s]", u"abc"), u"[abc]");
    EXPECT_EQ(format(u"[%S]", "abc"), u"[abc]");
    EXPECT_EQ(format(u"[%hs|%hS]", "ab", "cd"), u"[ab|cd]");
    EXPECT_EQ(format(u"[%ls|%lS|%ws|%wS]", u"a", u"b", u"c", u"d"), u"[a|b|c|d]");
    EXPECT_EQ(format(u"%s", u"中文"), u"中文");
    // Narrow text goes through the ANSI code page (936).
    EXPECT_EQ(format(u"%S", "\xD6\xD0\xCE\xC4"), u"中文");
    // A null string prints as (null) for both widths of argument, and precision cuts that text
    // like any other, so .3 gives (nu.
    EXPECT_EQ(format(u"%s|%S", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)),
              u"(null)|(null)");
    EXPECT_EQ(format(u"%.3s|%.3S", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)),
              u"(nu|(nu");
    EXPECT_EQ(format(u"%s", u""), u"");
}

TEST(WideFormatTest, NarrowArgumentsFollowTheAnsiCodePage)
{
    // The ANSI code page is process-wide, so it is saved and restored. The last check confirms the
    // restore worked, with code page 936 bytes decoding again.
    const UINT saved = win32::GetAnsiCodePage();
    win32::SetAnsiCodePage(CP_UTF8);
    EXPECT_EQ(format(u"%S|%C", "\xE4\xB8\xAD\xF0\x9F\x98\x80", 'a'), u"中\U0001F600|a");
    // Narrow precision counts converted units: 'a' plus the pair would need three, so .2 keeps
    // only 'a'.
    EXPECT_EQ(format(u"[%.2S]", "a\xF0\x9F\x98\x80"), u"[a]") << "the pair is not split";
    win32::SetAnsiCodePage(saved);
    EXPECT_EQ(format(u"%S", "\xD6\xD0"), u"中");
}

TEST(WideFormatTest, CharacterArgumentsFollowTheWideRules)
{
    EXPECT_EQ(format(u"%c%c", u'a', u'中'), u"a中");
    EXPECT_EQ(format(u"%C|%hc|%lc|%wc", 'x', 'y', u'中', u'z'), u"x|y|中|z");
    // A char widened as a signed value keeps its 16 low bits.
    EXPECT_EQ(format(u"%c", static_cast<char>(0xE4)), std::u16string(1, u'\xFFE4'));
    EXPECT_EQ(format(u"%3c|%-3c|", u'a', u'b'), u"  a|b  |");
}

TEST(WideFormatTest, WidthAndPrecisionCountUnits)
{
    EXPECT_EQ(format(u"[%5s]", u"ab"), u"[   ab]");
    EXPECT_EQ(format(u"[%-5s]", u"ab"), u"[ab   ]");
    EXPECT_EQ(format(u"[%.2s]", u"abcd"), u"[ab]");
    EXPECT_EQ(format(u"[%5.2s]", u"abcd"), u"[   ab]");
    EXPECT_EQ(format(u"[%1s]", u"abcd"), u"[abcd]");
    // A negative * width means left alignment with the absolute value, and a negative * precision
    // counts as no precision.
    EXPECT_EQ(format(u"[%*s]", 4, u"ab"), u"[  ab]");
    EXPECT_EQ(format(u"[%*s]", -4, u"ab"), u"[ab  ]");
    EXPECT_EQ(format(u"[%.*s]", 1, u"ab"), u"[a]");
    EXPECT_EQ(format(u"[%.*s]", -1, u"ab"), u"[ab]");
    // The 0 flag pads strings with zeros too, not only numbers.
    EXPECT_EQ(format(u"[%05s]", u"ab"), u"[000ab]");
    // Chinese characters are one unit each, after conversion for narrow text.
    EXPECT_EQ(format(u"[%4s]", u"中文"), u"[  中文]");
    EXPECT_EQ(format(u"[%4S]", "\xD6\xD0\xCE\xC4"), u"[  中文]");
    EXPECT_EQ(format(u"[%.1S]", "\xD6\xD0\xCE\xC4"), u"[中]");
    // U+1F600 is two units.
    EXPECT_EQ(format(u"[%4s]", u"\U0001F600"), u"[  \U0001F600]");
}

// .2 would end between the two halves of U+1F600, so output stops before the pair. In the last
// case, width 3 then pads the single unit with two spaces.
TEST(WideFormatTest, PrecisionNeverSplitsASurrogatePair)
{
    const char16_t* text = u"a\U0001F600b";
    EXPECT_EQ(format(u"[%.1s]", text), u"[a]");
    EXPECT_EQ(format(u"[%.2s]", text), u"[a]");
    EXPECT_EQ(format(u"[%.3s]", text), u"[a\U0001F600]");
    EXPECT_EQ(format(u"[%3.2s]", text), u"[  a]");
}

TEST(WideFormatTest, PrecisionBoundsTheUnitsRead)
{
    // Neither array has a terminator: reading past the precision would be
    // reported by AddressSanitizer.
    const auto wide = std::make_unique<char16_t[]>(3);
    wide[0] = u'x', wide[1] = u'y', wide[2] = u'z';
    EXPECT_EQ(format(u"%.3s", wide.get()), u"xyz");
    const auto narrow = std::make_unique<char[]>(8);
    for (int i = 0; i < 8; ++i)
        narrow[i] = 'a';
    EXPECT_EQ(format(u"%.2S", narrow.get()), u"aa");
}

TEST(WideFormatTest, NulCharacterCountsOneUnit)
{
    char16_t buf[8];
    // %c with 0 writes a NUL unit and counts it, so the result is 3 and the terminator sits at
    // index 3.
    EXPECT_EQ(crt::snwprintf(buf, 8, u"a%cb", 0), 3);
    EXPECT_EQ(std::u16string(buf, 4), std::u16string(u"a\0b\0", 4));
    EXPECT_EQ(crt::snwprintf(buf, 8, u"%C", 0), 1);
    EXPECT_EQ(buf[0], 0);
}

TEST(WideFormatTest, Integers)
{
    EXPECT_EQ(format(u"%d|%i|%u", -5, 7, 4294967295u), u"-5|7|4294967295");
    EXPECT_EQ(format(u"%x|%X|%o", -1, 255, 8), u"ffffffff|FF|10");
    EXPECT_EQ(format(u"%#x|%#X|%#o|%#x", 255, 255, 8, 0), u"0xff|0XFF|010|0");
    EXPECT_EQ(format(u"%+d|% d|%+d", 3, 3, -3), u"+3| 3|-3");
    EXPECT_EQ(format(u"[%5d|%-5d|%05d|%+05d]", -42, -42, -42, 42), u"[  -42|-42  |-0042|+0042]");
    EXPECT_EQ(format(u"[%.3d|%05.3d|%.0d|%#.0o]", 7, 7, 0, 0), u"[007|  007||0]");
    EXPECT_EQ(format(u"[%#08x|%-#8x]", 255, 255), u"[0x0000ff|0xff    ]");
    // h and hh cut the promoted int down: 65535 as a short is -1, 65537 as an unsigned short is 1,
    // 255 as a signed char is -1, and 257 as an unsigned char is 1.
    EXPECT_EQ(format(u"%hd|%hu|%hhd|%hhu", 65535, 65537, 255, 257), u"-1|1|-1|1");
    // LONG_MIN printing as a 19-digit value shows that long is 64 bits on this platform.
    EXPECT_EQ(format(u"%ld|%lu", LONG_MIN, ULONG_MAX), u"-9223372036854775808|18446744073709551615");
    EXPECT_EQ(format(u"%lld|%llx", LLONG_MIN, 0x123456789abcdefULL), u"-9223372036854775808|123456789abcdef");
    EXPECT_EQ(format(u"%I64d|%I64u|%I64X", -1LL, ULLONG_MAX, 0xDEADBEEFCAFEULL),
              u"-1|18446744073709551615|DEADBEEFCAFE");
    EXPECT_EQ(format(u"%I32u|%I32d|%I32x", -1, INT_MIN, -1), u"4294967295|-2147483648|ffffffff");
    EXPECT_EQ(format(u"%Id|%Iu|%Ix", INTPTR_MIN, SIZE_MAX, static_cast<uintptr_t>(1) << 40),
              u"-9223372036854775808|18446744073709551615|10000000000");
    EXPECT_EQ(format(u"%zu|%zd|%jd|%td", SIZE_MAX, static_cast<ssize_t>(-2), INTMAX_MIN, static_cast<ptrdiff_t>(-3)),
              u"18446744073709551615|-2|-9223372036854775808|-3");
    EXPECT_EQ(format(u"[%*d|%-*d]", 4, 1, 4, 2), u"[   1|2   ]");
    // A 64-bit argument after a 32-bit one: the sizes must pick the right slots.
    EXPECT_EQ(format(u"%d %I64d %d", 1, 1LL << 40, 2), u"1 1099511627776 2");
}

TEST(WideFormatTest, Pointers)
{
    // %p prints 16 upper-case hex digits with leading zeros and no 0x prefix.
    EXPECT_EQ(format(u"%p", static_cast<void*>(nullptr)), u"0000000000000000");
    EXPECT_EQ(format(u"%p", reinterpret_cast<void*>(0xABCDEF)), u"0000000000ABCDEF");
}

TEST(WideFormatTest, FloatsUseTheCLibraryForms)
{
    EXPECT_EQ(format(u"%.32g", 0.1), u"0.10000000000000000555111512312578");
    EXPECT_EQ(format(u"%e|%E", 1e9, -2.5e-10), u"1.000000e+09|-2.500000E-10");
    EXPECT_EQ(format(u"%e", 1e100), u"1.000000e+100");
    // An exact half rounds to even: 0.5 gives 0, 2.5 gives 2, and 0.125 to two places gives 0.12.
    EXPECT_EQ(format(u"%f|%.0f|%.0f|%.2f", 2.5, 0.5, 2.5, 0.125), u"2.500000|0|2|0.12");
    EXPECT_EQ(format(u"%g|%g|%g|%G", static_cast<double>(1.5f), 1e20, 0.0001, 1e-5), u"1.5|1e+20|0.0001|1E-05");
    EXPECT_EQ(format(u"%Lg|%Lf", 1.5L, 0.25L), u"1.5|0.250000");
    EXPECT_EQ(format(u"%lf", 1.0), u"1.000000");
    EXPECT_EQ(format(u"%a|%A", 1.0, 0.5), u"0x1p+0|0X1P-1");
    EXPECT_EQ(format(u"[%010.3f|%-8.2f|%+.1f|% .1f]", -3.14159, 1.5, 1.0, 1.0), u"[-00003.142|1.50    |+1.0| 1.0]");
    EXPECT_EQ(format(u"[%010a]", 1.0), u"[0x00001p+0]");
    EXPECT_EQ(format(u"[%#.0f|%#g]", 1.0, 1.0), u"[1.|1.00000]");
    // The 0 flag does not apply to infinity, which is padded with spaces; %F gives upper case.
    EXPECT_EQ(format(u"[%f|%05f|%F|%e]", HUGE_VAL, HUGE_VAL, -HUGE_VAL, std::nan("")), u"[inf|  inf|-INF|nan]");
    EXPECT_EQ(format(u"%.17g", DBL_MAX), u"1.7976931348623157e+308");
    // 1e300 with no fraction prints all 301 integer digits.
    EXPECT_EQ(format(u"%.0f", 1e300).size(), 301u) << "a long number text is not cut";
    // The precision is clipped to 512 digits.
    EXPECT_EQ(format(u"%.600f", 1.0), u"1." + std::u16string(512, u'0'));
}

TEST(WideFormatTest, PercentAndLiteralText)
{
    EXPECT_EQ(format(u"100%%"), u"100%");
    EXPECT_EQ(format(u"%%d %d%%", 5), u"%d 5%");
    EXPECT_EQ(format(u"中文 text"), u"中文 text");
}

TEST(WideFormatTest, RefusedFormatsWriteNothingThrough)
{
    int target = 7;
    short shortTarget = 7;
    long long longTarget = 7;
    char16_t buf[16] = u"untouched";
    // Any %n form is refused. The buffer is left as an empty string, and no target is written.
    EXPECT_EQ(crt::snwprintf(buf, 16, u"ab%n", &target), -1);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(crt::snwprintf(buf, 16, u"%hn|%lln", &shortTarget, &longTarget), -1);
    EXPECT_EQ(target, 7);
    EXPECT_EQ(shortTarget, 7);
    EXPECT_EQ(longTarget, 7);
    // The refused formats are: a lone %, a width with no conversion, an unknown letter, a
    // positional argument, size prefixes that do not suit their conversion, and a width too large
    // for an int.
    const char16_t* const refused[] = {
        u"%", u"abc%", u"%5", u"%y", u"%1$d", u"%I64s", u"%llf", u"%hf", u"%wd", u"%lp", u"%99999999999d"};
    for (size_t i = 0; i < std::size(refused); ++i) {
        SCOPED_TRACE(i);
        buf[0] = u'x';
        EXPECT_EQ(crt::snwprintf(buf, 16, refused[i], 1, 2), -1);
        EXPECT_EQ(buf[0], 0);
    }
    // A null format is refused outright.
    EXPECT_EQ(crt::snwprintf(buf, 16, nullptr), -1);
}

// Outputs around the 500-unit buffer the wide text class uses. The buffer is
// a heap block of exactly 500 units, so a write past it is reported.
TEST(WideFormatTest, OutputAroundTheBufferSize)
{
    constexpr size_t kCount = 500;
    struct Case {
        size_t length;
        int result;
    };
    // Up to 500 units the result is the length, even at exactly 500, where no terminator fits; 501
    // units or more returns -1.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{499, 499}, Case{500, 500}, Case{501, -1}, Case{2000, -1}}) {
        SCOPED_TRACE(c.length);
        std::u16string text(c.length, u'a');
        for (size_t i = 0; i < c.length; ++i)
            text[i] = static_cast<char16_t>(u'a' + i % 26);
        const auto buf = std::make_unique<char16_t[]>(kCount);
        std::fill_n(buf.get(), kCount, u'#');
        EXPECT_EQ(crt::snwprintf(buf.get(), kCount, u"%s", text.c_str()), c.result);
        const size_t kept = std::min(c.length, kCount);
        EXPECT_EQ(std::u16string(buf.get(), kept), text.substr(0, kept));
        // A terminator is only checked for when there is room left for one.
        if (c.length < kCount) {
            EXPECT_EQ(buf[c.length], 0);
        }
        // The same lengths made by padding and by literal text.
        std::fill_n(buf.get(), kCount, u'#');
        // Width 0 still prints the digit 0, so the expected count for length 0 is 1 rather than 0.
        EXPECT_EQ(crt::snwprintf(buf.get(), kCount, u"%*d", static_cast<int>(c.length), 0),
                  c.length == 0 ? 1 : c.result);
        const std::u16string literal(c.length, u'z');
        // The text is used as the format itself; it holds only 'z', so it has no conversions.
        EXPECT_EQ(crt::snwprintf(buf.get(), kCount, literal.c_str()), c.result);
    }
}

TEST(WideFormatTest, SmallBuffersAndMeasuring)
{
    char16_t buf[4] = {u'#', u'#', u'#', u'#'};
    // Count 0 with empty output returns 0 and writes nothing, not even a terminator.
    EXPECT_EQ(crt::snwprintf(buf, 0, u""), 0);
    EXPECT_EQ(buf[0], u'#') << "no room for a terminator";
    EXPECT_EQ(crt::snwprintf(buf, 0, u"a"), -1);
    EXPECT_EQ(buf[0], u'#');
    // Output that does not fit fills all three units with no terminator and returns -1.
    EXPECT_EQ(crt::snwprintf(buf, 3, u"%d", 12345), -1);
    EXPECT_EQ(std::u16string(buf, 4), u"123#");
    EXPECT_EQ(crt::snwprintf(buf, 3, u"%5d", 1), -1);
    EXPECT_EQ(std::u16string(buf, 4), u"   #");
    // A null buffer with count 0 measures the output: "abc=12345" is 9 units.
    EXPECT_EQ(crt::snwprintf(nullptr, 0, u"%s=%d", u"abc", 12345), 9);
    EXPECT_EQ(crt::snwprintf(nullptr, 0, u"%2000d", 1), 2000);
    // A null buffer with a nonzero count is refused.
    EXPECT_EQ(crt::snwprintf(nullptr, 5, u"x"), -1);
}

TEST(WideFormatTest, HugeWidthIsCountedNotWritten)
{
    char16_t buf[8];
    // The buffer is filled with the leading spaces of the width, and then -1 is returned.
    EXPECT_EQ(crt::snwprintf(buf, 8, u"%2147483647d", 1), -1);
    EXPECT_EQ(std::u16string(buf, 8), std::u16string(8, u' '));
    // 2147483647 padding units plus the digit 2 exceed INT_MAX, so even measuring returns -1.
    EXPECT_EQ(crt::snwprintf(nullptr, 0, u"%2147483647d%d", 1, 2), -1) << "longer than an int can count";
}

TEST(NarrowFormatTest, FormatsLikeC99)
{
    char buf[8];
    EXPECT_EQ(narrowFormat(buf, sizeof buf, "%d|%s", 42, "ab"), 5);
    EXPECT_STREQ(buf, "42|ab");
    // Only 3 characters and a terminator fit in 4 bytes, but the return value is 6, the full
    // length.
    EXPECT_EQ(narrowFormat(buf, 4, "%d", 123456), 6) << "the length the whole output needs";
    EXPECT_STREQ(buf, "123");
    // Precision 32 for %g means 32 significant digits, so "0." plus 32 digits makes 34.
    EXPECT_EQ(narrowFormat(nullptr, 0, "%.32g", 0.1), 34);
    EXPECT_EQ(narrowFormat(buf, sizeof buf, "%e", 1e9), 12);
    // %% prints a percent sign, so the n that follows is plain text, not a write-back.
    EXPECT_EQ(narrowFormat(buf, sizeof buf, "%%n%d", 1), 3);
    EXPECT_STREQ(buf, "%n1");
}

TEST(NarrowFormatTest, RefusesWriteBack)
{
    int target = 7;
    signed char charTarget = 7;
    // Width, flags, the hh size and a position do not get %n past the refusal; each form leaves an
    // empty buffer.
    for (const char* refused : {"%n", "ab%n", "%%%n", "%hhn", "%5n", "%-n", "%1$n"}) {
        char buf[8] = "xyz";
        EXPECT_EQ(narrowFormat(buf, sizeof buf, refused, &target), -1) << refused;
        EXPECT_EQ(buf[0], 0) << refused;
    }
    char buf[8] = "xyz";
    EXPECT_EQ(narrowFormat(buf, sizeof buf, "%d%hhn", 1, &charTarget), -1);
    EXPECT_EQ(target, 7);
    EXPECT_EQ(charTarget, 7);
}

}  // namespace
