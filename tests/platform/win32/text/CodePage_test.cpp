// The conversion entry points: Win32 counting rules, argument errors, the
// ANSI code page, the iconv code pages, the size bounds and the failure hook.
#include "codepage_helpers.h"

#include "platform/win32/text/CodePage.h"
#include "platform/win32/types/LastError.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using codepage_test::ExpectDecodes;
using codepage_test::ExpectEncodes;
using codepage_test::Hex;
using codepage_test::TextCase;
using codepage_test::ToNarrow;
using codepage_test::ToWide;

namespace {

// These are the code pages that IsCodePageSupported must accept and that the size-bound test
// sweeps. Adding one here makes that test try all 65536 units and all 65536 byte pairs for it.
const UINT kAllCodePages[] = {54936, 65001, 936,   950,   932,   949,   1250,  1251,  1252,
                              1253,  1254,  1255,  1256,  1257,  1258,  28591, 28592, 28593,
                              28594, 28595, 28596, 28597, 28598, 28599, 28603, 28605, 20127};

// Pairs a code page with one text case for ExpectDecodes and ExpectEncodes.
struct CodePageCase {
    UINT cp;
    TextCase text;
};

// Restores the ANSI code page a test changed.
struct AnsiCodePageGuard {
    // The default member initializer reads the ANSI code page when the guard is built, so the
    // destructor puts back whatever was current before the test, even when an EXPECT fails partway
    // through.
    UINT saved = win32::GetAnsiCodePage();
    ~AnsiCodePageGuard() { win32::SetAnsiCodePage(saved); }
};

// With a length of -1, the source runs to its NUL, and that NUL is converted and counted. So "ab"
// gives 3, both as the size query and as the count written.
TEST(CodePageTest, LengthMinusOneCountsAndConvertsTheTerminator)
{
    for (UINT cp : {CP_GB18030, CP_UTF8, 936u, 1252u}) {
        SCOPED_TRACE(cp);
        EXPECT_EQ(MultiByteToWideChar(cp, 0, "ab", -1, nullptr, 0), 3);
        // The buffers are prefilled with 'x', and the fourth slot must still hold it afterwards,
        // which shows that exactly the three counted units or bytes were written.
        char16_t wide[4] = {u'x', u'x', u'x', u'x'};
        EXPECT_EQ(MultiByteToWideChar(cp, 0, "ab", -1, wide, 4), 3);
        EXPECT_EQ(std::u16string(wide, 4), std::u16string(u"ab\0x", 4));

        EXPECT_EQ(WideCharToMultiByte(cp, 0, u"ab", -1, nullptr, 0, nullptr, nullptr), 3);
        char narrow[4] = {'x', 'x', 'x', 'x'};
        EXPECT_EQ(WideCharToMultiByte(cp, 0, u"ab", -1, narrow, 4, nullptr, nullptr), 3);
        EXPECT_EQ(std::string(narrow, 4), std::string("ab\0x", 4));

        // The empty C string still converts its terminator.
        EXPECT_EQ(MultiByteToWideChar(cp, 0, "", -1, wide, 4), 1);
        EXPECT_EQ(wide[0], u'\0');
        EXPECT_EQ(WideCharToMultiByte(cp, 0, u"", -1, nullptr, 0, nullptr, nullptr), 1);
    }
}

// With an explicit length, an embedded NUL is an ordinary character and no terminator is added.
// The three bytes "a\0b" must come back as exactly three units, and the reverse must hold too.
TEST(CodePageTest, AnExplicitLengthCountsEmbeddedNulsAndNoTerminator)
{
    for (UINT cp : {CP_GB18030, CP_UTF8, 936u, 1252u}) {
        SCOPED_TRACE(cp);
        EXPECT_EQ(ToWide(cp, std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
        EXPECT_EQ(ToNarrow(cp, std::u16string(u"a\0b", 3)), std::string("a\0b", 3));
        EXPECT_EQ(ToWide(cp, "ab"), u"ab");
    }
}

// A destination size of zero is a size query even when a buffer is passed. It reports 1 unit for
// the two-byte code and 2 bytes for 中, and both buffers keep their 'x'.
TEST(CodePageTest, TheSizeQueryWritesNothing)
{
    char16_t wide[2] = {u'x', u'x'};
    EXPECT_EQ(MultiByteToWideChar(CP_GB18030, 0, "\xD6\xD0", 2, wide, 0), 1);
    EXPECT_EQ(wide[0], u'x');
    char narrow[2] = {'x', 'x'};
    EXPECT_EQ(WideCharToMultiByte(CP_GB18030, 0, u"中", 1, narrow, 0, nullptr, nullptr), 2);
    EXPECT_EQ(narrow[0], 'x');
}

// For each case, every room from 1 up to one less than the needed count must fail with
// ERROR_INSUFFICIENT_BUFFER and give no partial count. With one spare slot, each direction must
// then succeed with exactly the needed count.
TEST(CodePageTest, ATooSmallDestinationFailsWithInsufficientBuffer)
{
    struct Case {
        UINT cp;
        std::string bytes;
        std::u16string units;
    };
    const Case cases[] = {
        {CP_GB18030, "\xD6\xD0\xCE\xC4", u"中文"},
        {CP_GB18030, "\x95\x32\x82\x36", u"\U00020000"},  // a pair must not be cut
        {CP_UTF8, "\xF0\x9F\x98\x80", u"\U0001F600"},
        {CP_UTF8, "abcdefghijkl", u"abcdefghijkl"},  // ASCII run near the end of the room
        {932, "\x82\xA0\x82\xA2", u"あい"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        // These are the needed counts. For example, the supplementary case needs 2 units and 4
        // bytes, so the wide loop tries room 1 and the narrow loop tries rooms 1 to 3.
        int units = static_cast<int>(c.units.size());
        int bytes = static_cast<int>(c.bytes.size());
        for (int room = 1; room < units; ++room) {
            std::u16string wide(static_cast<size_t>(room), u'\0');
            // The error is cleared so that a code left by an earlier call cannot satisfy the check
            // below.
            SetLastError(0);
            EXPECT_EQ(MultiByteToWideChar(c.cp, 0, c.bytes.data(), bytes, wide.data(), room), 0);
            EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        }
        for (int room = 1; room < bytes; ++room) {
            std::string narrow(static_cast<size_t>(room), '\0');
            SetLastError(0);
            EXPECT_EQ(WideCharToMultiByte(c.cp, 0, c.units.data(), units, narrow.data(), room, nullptr, nullptr), 0);
            EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        }
        // The size passed is units + 1, so success here shows that the return value is the
        // converted count and not the room given.
        std::u16string wide(c.units.size() + 1, u'\0');
        EXPECT_EQ(MultiByteToWideChar(c.cp, 0, c.bytes.data(), bytes, wide.data(), units + 1), units);
        std::string narrow(c.bytes.size() + 1, '\0');
        EXPECT_EQ(WideCharToMultiByte(c.cp, 0, c.units.data(), units, narrow.data(), bytes + 1, nullptr, nullptr),
                  bytes);
    }
}

// Every call runs while the cases array is built, before any check. Each lambda folds its result
// into 0 for a failure with ERROR_INVALID_PARAMETER, -1 for any other failure, or the count on
// success, so every row expects 0 in both columns.
TEST(CodePageTest, BadArgumentsAndUnknownCodePagesFailWithInvalidParameter)
{
    char16_t wide[8];
    char narrow[8];
    // alignas(4) lets both + 2 serve as char16_t storage. The overlap row starts the destination
    // inside the three source bytes.
    alignas(4) char both[16] = "abc";
    char defaultChar = '*';
    BOOL used = FALSE;
    struct Case {
        const char* what;
        int toWide;
        int toNarrow;
    };
    auto mb = [&](UINT cp, DWORD flags, const char* src, int length, char16_t* dst, int size) {
        SetLastError(0);
        int n = MultiByteToWideChar(cp, flags, src, length, dst, size);
        return n == 0 && GetLastError() == ERROR_INVALID_PARAMETER ? 0 : n == 0 ? -1 : n;
    };
    auto wc =
        [&](UINT cp, DWORD flags, const char16_t* src, int length, char* dst, int size, const char* dc, BOOL* usedDc) {
            SetLastError(0);
            int n = WideCharToMultiByte(cp, flags, src, length, dst, size, dc, usedDc);
            return n == 0 && GetLastError() == ERROR_INVALID_PARAMETER ? 0 : n == 0 ? -1 : n;
        };
    // The two UTF-8 rows at the end put a literal 0 in toWide because only the narrowing call
    // takes a default character and a used flag. With CP_UTF8, either argument alone must be
    // refused.
    const Case cases[] = {
        {"null source",
         mb(CP_GB18030, 0, nullptr, -1, wide, 8),
         wc(CP_GB18030, 0, nullptr, -1, narrow, 8, nullptr, nullptr)},
        {"zero length", mb(CP_GB18030, 0, "a", 0, wide, 8), wc(CP_GB18030, 0, u"a", 0, narrow, 8, nullptr, nullptr)},
        {"length -2", mb(CP_GB18030, 0, "a", -2, wide, 8), wc(CP_GB18030, 0, u"a", -2, narrow, 8, nullptr, nullptr)},
        {"negative size",
         mb(CP_GB18030, 0, "a", 1, wide, -1),
         wc(CP_GB18030, 0, u"a", 1, narrow, -1, nullptr, nullptr)},
        {"null destination",
         mb(CP_GB18030, 0, "a", 1, nullptr, 8),
         wc(CP_GB18030, 0, u"a", 1, nullptr, 8, nullptr, nullptr)},
        {"flags", mb(CP_GB18030, 8, "a", 1, wide, 8), wc(CP_GB18030, 0x80, u"a", 1, narrow, 8, nullptr, nullptr)},
        {"overlap",
         mb(CP_UTF8, 0, both, 3, reinterpret_cast<char16_t*>(both + 2), 4),
         wc(CP_UTF8, 0, reinterpret_cast<const char16_t*>(both), 2, both + 2, 4, nullptr, nullptr)},
        {"unknown code page", mb(12345, 0, "a", 1, wide, 8), wc(12345, 0, u"a", 1, narrow, 8, nullptr, nullptr)},
        {"UTF-16 is no narrow code page",
         mb(1200, 0, "a", 1, wide, 8),
         wc(1200, 0, u"a", 1, narrow, 8, nullptr, nullptr)},
        {"UTF-7", mb(65000, 0, "a", 1, wide, 8), wc(65000, 0, u"a", 1, narrow, 8, nullptr, nullptr)},
        {"UTF-8 with a default character", 0, wc(CP_UTF8, 0, u"a", 1, narrow, 8, &defaultChar, nullptr)},
        {"UTF-8 with the used flag", 0, wc(CP_UTF8, 0, u"a", 1, narrow, 8, nullptr, &used)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.toWide, 0);
        EXPECT_EQ(c.toNarrow, 0);
    }
    // A destination right after the source is no overlap.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, both, 2, reinterpret_cast<char16_t*>(both + 2), 4), 2);
}

TEST(CodePageTest, TheAnsiCodePageIs936UntilSetOtherwise)
{
    // The guard restores the code page at scope end, so the SetAnsiCodePage calls below cannot
    // leak into later tests.
    AnsiCodePageGuard guard;
    EXPECT_EQ(win32::GetAnsiCodePage(), 936u);
    // Under 936, the byte 0x80 decodes to the euro sign and D6 D0 is one two-byte character. Under
    // 1252, the same three bytes become three separate characters.
    EXPECT_EQ(ToWide(CP_ACP, "\x80\xD6\xD0"), u"\u20AC中");
    EXPECT_EQ(ToNarrow(CP_ACP, u"\u20AC中"), "\x80\xD6\xD0");

    win32::SetAnsiCodePage(1252);
    EXPECT_EQ(win32::GetAnsiCodePage(), 1252u);
    EXPECT_EQ(ToWide(CP_ACP, "\x80\xD6\xD0"), u"\u20AC\u00D6\u00D0");

    // Neither CP_ACP itself nor an unknown code page is taken.
    win32::SetAnsiCodePage(CP_ACP);
    win32::SetAnsiCodePage(12345);
    // Both refused settings must leave 1252 in place.
    EXPECT_EQ(win32::GetAnsiCodePage(), 1252u);

    // Once UTF-8 is set, CP_ACP reads the three bytes E4 B8 AD as one character.
    win32::SetAnsiCodePage(CP_UTF8);
    EXPECT_EQ(ToWide(CP_ACP, "\xE4\xB8\xAD"), u"中");
    // The UTF-8 rule on default characters follows the code page CP_ACP means.
    char narrow[4];
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a", 1, narrow, 4, "?", nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Each case is checked in both directions through the shared helpers. The hex column is the
// expected byte form of the text.
TEST(CodePageTest, IconvCodePagesConvertBothWays)
{
    const CodePageCase cases[] = {
        {936, {"0x80 is the euro sign", u"\u20AC", "80"}},
        {936, {"Chinese", u"中文", "D6 D0 CE C4"}},
        {950, {"Chinese", u"中文", "A4 A4 A4 E5"}},
        {932, {"Japanese", u"あ日本", "82 A0 93 FA 96 7B"}},
        {932, {"half-width katakana is one byte", u"\uFF71", "B1"}},
        {949, {"Korean", u"가", "B0 A1"}},
        {1250, {"S with caron", u"\u0160", "8A"}},
        {1251, {"Cyrillic", u"\u0416", "C6"}},
        {1252, {"0x80 is the euro sign", u"\u20AC", "80"}},
        {1252, {"Latin-1 letter", u"\u00E9", "E9"}},
        {1253, {"Greek", u"\u0391", "C1"}},
        {1254, {"Turkish", u"\u011E", "D0"}},
        {1256, {"Arabic", u"\u0627", "C7"}},
        {1257, {"Baltic", u"\u0104", "C0"}},
        {28591, {"Latin-1 letter", u"\u00E9", "E9"}},
        {28592, {"Latin-2 letter", u"\u0104", "A1"}},
        {28595, {"Cyrillic", u"\u0416", "B6"}},
        {28597, {"Greek", u"\u0391", "C1"}},
        {28599, {"Turkish", u"\u011E", "D0"}},
        {28603, {"Baltic", u"\u0104", "C0"}},
        {28605, {"0xA4 is the euro sign", u"\u20AC", "A4"}},
        {20127, {"ASCII", u"A~", "41 7E"}},
    };
    for (const CodePageCase& c : cases) {
        ExpectDecodes(c.cp, c.text);
        ExpectEncodes(c.cp, c.text);
    }
}

// Decoding turns each bad sequence into one U+FFFD. Encoding turns each character the page lacks
// into '?' (0x3F) unless a default character is given.
TEST(CodePageTest, IconvCodePagesReplaceWhatTheyCannotConvert)
{
    const CodePageCase decodes[] = {
        {936, {"lead byte without a trail byte", u"\uFFFD ", "81 20"}},
        {936, {"lead byte at the end", u"\uFFFD", "81"}},
        {932, {"lead byte without a trail byte", u"\uFFFD ", "82 20"}},
        {932, {"a lead and trail pair without a character is one sequence", u"\uFFFDA", "85 40 41"}},
        {950, {"invalid byte after a character", u"\u4E00\uFFFD", "A4 40 FF"}},
        {949, {"invalid byte after a character", u"가\uFFFD", "B0 A1 FF"}},
        {1252, {"unassigned byte", u"a\uFFFDb", "61 81 62"}},
        {20127, {"byte above 0x7F", u"A\uFFFD", "41 80"}},
        {28596, {"unassigned byte", u"\uFFFD", "A1"}},
        {1258, {"a character held back for a combining mark comes out", u"a", "61"}},
        {1258, {"a held-back character comes out before a replacement", u"a\uFFFD", "61 81"}},
    };
    for (const CodePageCase& c : decodes) {
        ExpectDecodes(c.cp, c.text);
    }

    // A surrogate pair counts as one character and yields a single '?'. An unpaired surrogate also
    // yields one '?'.
    const CodePageCase encodes[] = {
        {1252, {"Chinese in a Latin code page", u"a中b", "61 3F 62"}},
        {936, {"a pair is one character", u"\U0001F600", "3F"}},
        {936,
         {"an unpaired surrogate",
          u"a\xD800"
          "b",
          "61 3F 62"}},
        {936, {"an unpaired surrogate alone", u"\xD800", "3F"}},
        {932, {"a letter Shift-JIS lacks", u"\u0416\u4E2D\u00E9", "84 47 92 86 3F"}},
        {20127, {"non-ASCII letter", u"\u00E9", "3F"}},
        {28591, {"no euro sign in Latin-1", u"\u20AC", "3F"}},
    };
    for (const CodePageCase& c : encodes) {
        ExpectEncodes(c.cp, c.text);
    }

    char out[8];
    // used starts at TRUE, so the first call must clear it when nothing is replaced.
    BOOL used = TRUE;
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"\u00E9", 1, out, 8, "*", &used), 1);
    EXPECT_EQ(used, FALSE);
    // 中 has no byte in 1252, so the given '*' stands in for it, the count stays 2 and used becomes
    // TRUE.
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a中", 2, out, 8, "*", &used), 2);
    EXPECT_EQ(std::string(out, 2), "a*");
    EXPECT_EQ(used, TRUE);
}

// Besides the listed pages, CP_ACP is accepted. The rejected values include the two the argument
// test names UTF-16 and UTF-7 (1200 and 65000).
TEST(CodePageTest, EveryListedCodePageIsSupported)
{
    for (UINT cp : kAllCodePages) {
        EXPECT_TRUE(win32::IsCodePageSupported(cp)) << cp;
    }
    EXPECT_TRUE(win32::IsCodePageSupported(CP_ACP));
    for (UINT cp : {1u, 437u, 1200u, 1249u, 1259u, 20936u, 28600u, 28604u, 65000u, 12345u}) {
        EXPECT_FALSE(win32::IsCodePageSupported(cp)) << cp;
    }
}

// Storage of the bound's size must always suffice, or a caller that sizes its
// storage once and converts in one pass would fail.
TEST(CodePageTest, TheSizeBoundsHoldForEveryUnitAndBytePair)
{
    // For each page, MaxMultiByteCount(cp, 1) bytes must hold any single unit.
    // MaxWideCharCount(cp, 2) must be 2 and must hold the decode of any two bytes. Each break
    // stops after the first failure, so a broken page reports once per direction.
    for (UINT cp : kAllCodePages) {
        SCOPED_TRACE(cp);
        size_t perUnit = win32::MaxMultiByteCount(cp, 1);
        ASSERT_GE(perUnit, 1u);
        std::string narrow(perUnit, '\0');
        // Every unit, surrogates included, is tried alone. A zero return means that the bound was
        // too small or that the conversion failed.
        for (uint32_t u = 0; u < 0x10000; ++u) {
            char16_t unit = static_cast<char16_t>(u);
            if (WideCharToMultiByte(cp, 0, &unit, 1, narrow.data(), static_cast<int>(perUnit), nullptr, nullptr) == 0) {
                ADD_FAILURE() << "U+" << std::hex << u << " needs more than " << perUnit << " bytes";
                break;
            }
        }
        ASSERT_EQ(win32::MaxWideCharCount(cp, 2), 2u);
        char16_t wide[2];
        for (uint32_t b = 0; b < 0x10000; ++b) {
            // The high byte of b comes first, so b = 0x8140 gives the bytes 81 40.
            const char pair[2] = {static_cast<char>(b >> 8), static_cast<char>(b)};
            if (MultiByteToWideChar(cp, 0, pair, 2, wide, 2) == 0) {
                ADD_FAILURE() << Hex(std::string(pair, 2)) << " needs more than 2 units";
                break;
            }
        }
    }
    // The bounds scale with the count: 3 bytes per unit for UTF-8 and 4 for GB18030, so 10 units
    // give 30 and 40. An unsupported page gives 0 in both directions.
    EXPECT_EQ(win32::MaxMultiByteCount(CP_UTF8, 10), 30u);
    EXPECT_EQ(win32::MaxMultiByteCount(CP_GB18030, 10), 40u);
    EXPECT_EQ(win32::MaxMultiByteCount(12345, 10), 0u);
    EXPECT_EQ(win32::MaxWideCharCount(12345, 10), 0u);
}

TEST(CodePageTest, TheFailureHookFailsConversionsWhileItLives)
{
    char16_t wide[4];
    char narrow[4];
    {
        // While this default-constructed hook lives, every conversion on this thread fails with
        // ERROR_NO_UNICODE_TRANSLATION, on each of the three rounds.
        win32::ScopedConversionFailureForTesting failAll;
        for (int i = 0; i < 3; ++i) {
            SetLastError(0);
            EXPECT_EQ(MultiByteToWideChar(CP_GB18030, 0, "a", 1, wide, 4), 0);
            EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
            // Even a size query, with a null destination and a size of 0, fails under the hook.
            EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, nullptr, 0, nullptr, nullptr), 0);
        }
    }
    // Once the hook's scope has closed, the same call succeeds again.
    EXPECT_EQ(MultiByteToWideChar(CP_GB18030, 0, "a", 1, wide, 4), 1);

    {
        // The size query passes, the conversion after it fails, then all is well.
        win32::ScopedConversionFailureForTesting failSecond(1, 1);
        EXPECT_EQ(WideCharToMultiByte(CP_GB18030, 0, u"a", 1, nullptr, 0, nullptr, nullptr), 1);
        EXPECT_EQ(WideCharToMultiByte(CP_GB18030, 0, u"a", 1, narrow, 4, nullptr, nullptr), 0);
        EXPECT_EQ(WideCharToMultiByte(CP_GB18030, 0, u"a", 1, narrow, 4, nullptr, nullptr), 1);
        {
            // The nested hook fails calls while it lives. After it ends, the outer hook has
            // already spent its single failure and lets calls through.
            win32::ScopedConversionFailureForTesting inner;
            EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a", 1, wide, 4), 0);
        }
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a", 1, wide, 4), 1);
    }

    // Other threads are not affected.
    win32::ScopedConversionFailureForTesting failAll;
    // The thread writes onOtherThread and the main thread reads it only after join, so the two
    // accesses never overlap.
    int onOtherThread = 0;
    std::thread([&] { onOtherThread = MultiByteToWideChar(CP_GB18030, 0, "a", 1, wide, 4); }).join();
    EXPECT_EQ(onOtherThread, 1);
}

// Each thread has its own iconv descriptors; conversions on many threads at
// once must not disturb each other.
TEST(CodePageThreadTest, ThreadsConvertAtTheSameTime)
{
    // Each repetition mixes two-byte codes, ASCII, A8 BC and a four-byte code. wide holds the same
    // text in UTF-16, so every round can check both directions exactly.
    std::string gb;
    std::u16string wide;
    for (int i = 0; i < 200; ++i) {
        gb += "\xD6\xD0\xCE\xC4"
              "abc"
              "\xA8\xBC"
              "\x95\x32\x82\x36";
        wide += u"中文abc\uE7C7\U00020000";
    }
    std::vector<std::thread> threads;
    // There is one counter per thread, so no two threads write the same element.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                std::u16string w(wide.size(), u'\0');
                std::string n(gb.size(), '\0');
                // j is sized exactly for the two units of あい.
                std::u16string j(2, u'\0');
                int a = MultiByteToWideChar(
                    CP_GB18030, 0, gb.data(), static_cast<int>(gb.size()), w.data(), static_cast<int>(w.size()));
                int b = WideCharToMultiByte(CP_GB18030,
                                            0,
                                            wide.data(),
                                            static_cast<int>(wide.size()),
                                            n.data(),
                                            static_cast<int>(n.size()),
                                            nullptr,
                                            nullptr);
                int c = MultiByteToWideChar(932, 0, "\x82\xA0\x82\xA2", 4, j.data(), 2);
                // Any wrong count or wrong content counts as one failure for that thread's round.
                // The final check expects zero in every slot.
                if (a != static_cast<int>(wide.size()) || w != wide || b != static_cast<int>(gb.size()) || n != gb ||
                    c != 2 || j != u"あい") {
                    ++failures[static_cast<size_t>(t)];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
