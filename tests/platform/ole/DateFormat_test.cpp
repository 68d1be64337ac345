/*
 * Checks ole::FormatSystemTime, which renders SYSTEMTIME fields through a char16_t format and
 * returns a u16string. A table pairs formats with expected text, a second test probes the output
 * size limit, and a third changes the process's LC_TIME to show the result does not follow it. The
 * table shows the behaviour: %Y, %m, %d, %H, %M and %S come out directly, with %Y unpadded; %%
 * gives one %; a lone trailing % and a % before a non-ASCII unit are copied as they stand; other
 * codes give the C locale's text.
 */
#include "platform/ole/OleDate.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// The weekday is passed in by hand rather than derived, so each caller must give one that matches
// the date for the day-name codes, as 4 (Thursday) does for 2016-01-28.
SYSTEMTIME Fields(int y, int m, int d, int hh, int mm, int ss, int weekday)
{
    SYSTEMTIME t{};
    t.wYear = WORD(y), t.wMonth = WORD(m), t.wDay = WORD(d), t.wHour = WORD(hh), t.wMinute = WORD(mm),
    t.wSecond = WORD(ss), t.wDayOfWeek = WORD(weekday);
    return t;
}

TEST(FormatSystemTimeTest, FormatTable)
{
    const SYSTEMTIME day = Fields(2016, 1, 28, 8, 9, 10, 4);
    // The %j case below gives 034 for 3 February: 31 days of January plus 3.
    const SYSTEMTIME early = Fields(100, 2, 3, 0, 0, 0, 3);
    const struct {
        const SYSTEMTIME* time;
        const char16_t* format;
        const char16_t* expected;
    } cases[] = {
        {&day, u"%Y-%m-%d %H:%M:%S", u"2016-01-28 08:09:10"},
        {&day, u"%Y-%m-%d", u"2016-01-28"},
        {&day, u"%H:%M:%S", u"08:09:10"},
        {&day, u"%H:%M", u"08:09"},
        {&early, u"%Y-%m-%d %H:%M:%S", u"100-02-03 00:00:00"},  // %Y is not padded
        {&day, u"100%% %Y", u"100% 2016"},
        {&day, u"下午 %H:%M", u"下午 08:09"},
        {&day, u"", u""},
        {&day, u"no codes", u"no codes"},
        {&day, u"end %", u"end %"},
        // Other codes through the C library, in the C locale.
        {&day, u"%a %b %j %y", u"Thu Jan 028 16"},
        {&day, u"%A, %B %e", u"Thursday, January 28"},
        {&day, u"%I %p", u"08 AM"},
        {&day, u"%Ey %OH", u"16 08"},
        {&early, u"%j %U", u"034 05"},
        {&day, u"%Z|%z", u"|+0000"},
        {&day, u"%\u4E2D", u"%\u4E2D"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::u16string(c.expected), ole::FormatSystemTime(c.format, *c.time));
}

TEST(FormatSystemTimeTest, TheResultFitsA256UnitBuffer)
{
    const SYSTEMTIME day = Fields(2016, 1, 28, 8, 9, 10, 4);
    // A 255-unit result plus its terminator fills 256 units exactly, so one more literal unit is
    // already too long and the whole result becomes empty, not cut short.
    const std::u16string fits(255, u'x');
    EXPECT_EQ(fits, ole::FormatSystemTime(fits, day));
    EXPECT_EQ(u"", ole::FormatSystemTime(fits + u"y", day));
    std::u16string codes;
    for (int i = 0; i < 100; ++i)
        codes += u"%Y";  // 400 units
    // Each %Y expands to the four units of 2016, so the 200-unit format grows to 400 units and is
    // refused as well.
    EXPECT_EQ(u"", ole::FormatSystemTime(codes, day));
}

TEST(FormatSystemTimeTest, IgnoresTheProcessLocale)
{
    const SYSTEMTIME day = Fields(2016, 1, 28, 8, 9, 10, 4);
    // The returned name is copied into a std::string at once, because later setlocale calls may
    // overwrite the buffer it points to.
    const char* previous = setlocale(LC_TIME, nullptr);
    const std::string saved = previous ? previous : "C";
    // Any installed locale will do; without one the test still checks the C form.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "zh_CN.UTF-8", "C.UTF-8"})
        if (setlocale(LC_TIME, name) != nullptr)
            break;
    // English names are expected whichever locale was set, or the C one if none could be.
    EXPECT_EQ(u"Thursday January", ole::FormatSystemTime(u"%A %B", day));
    // Puts back the saved LC_TIME so later tests in the process see the locale they started with.
    setlocale(LC_TIME, saved.c_str());
}

}  // namespace
