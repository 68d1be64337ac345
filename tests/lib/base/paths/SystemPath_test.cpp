// The path boundary between the library and the system, and the file-name
// wildcards.
#include "lib/base/paths/SystemPath.h"
#include "lib/base/paths/Wildcard.h"

#include "platform/win32/types/LastError.h"
#include "tests/support/exact_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using testsupport::Exact;

// Backslashes become forward slashes and the text becomes UTF-8. A letter followed by a colon at
// the start is refused, and so is an opening pair of slashes that includes a backslash, while a
// digit before a colon, a later colon or a plain double slash passes.
TEST(SystemPathTest, LibraryPathsToSystemPaths)
{
    struct Case {
        std::u16string path;
        const char* systemPath;  // null: refused
        DWORD error;
    };
    const Case cases[] = {
        {u"/opt/app/host", "/opt/app/host", 0},
        {u"/opt/app\\Config\\QorvConfig.ini", "/opt/app/Config/QorvConfig.ini", 0},
        {u"Logs\\host20160128.log", "Logs/host20160128.log", 0},
        {u"", "", 0},
        {u"//tmp/x", "//tmp/x", 0},
        {u"/x/a:b", "/x/a:b", 0},
        {u"1:\\x", "1:/x", 0},
        {u"/\u4E2D\u6587/\U0001F600.txt", "/\xE4\xB8\xAD\xE6\x96\x87/\xF0\x9F\x98\x80.txt", 0},
        // The text ends at its first NUL, as a C string would.
        {std::u16string(u"/tmp/a\0b", 8), "/tmp/a", 0},
        // The other platform's forms are refused as "path not found".
        {u"C:\\Windows", nullptr, ERROR_PATH_NOT_FOUND},
        {u"c:", nullptr, ERROR_PATH_NOT_FOUND},
        {u"z:relative", nullptr, ERROR_PATH_NOT_FOUND},
        {u"\\\\server\\share\\a.txt", nullptr, ERROR_PATH_NOT_FOUND},
        {u"\\\\?\\C:\\a.txt", nullptr, ERROR_PATH_NOT_FOUND},
        {u"\\\\.\\pipe\\x", nullptr, ERROR_PATH_NOT_FOUND},
        {u"/\\server\\share", nullptr, ERROR_PATH_NOT_FOUND},
        {u"\\/server/share", nullptr, ERROR_PATH_NOT_FOUND},
        // An unpaired surrogate has no UTF-8 form.
        {u"/tmp/\xD800x", nullptr, ERROR_INVALID_NAME},
        {u"/tmp/x\xDC00", nullptr, ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        // Both error channels are cleared first, so a value left over from an earlier case cannot
        // make a check pass.
        SetLastError(0);
        errno = 0;
        const std::optional<std::string> result = ToSystemPath(c.path);
        const std::string label = LStringW(c.path).ToUTF8();
        if (c.systemPath == nullptr) {
            EXPECT_FALSE(result.has_value()) << label;
            EXPECT_EQ(GetLastError(), c.error) << label;
            // A refusal sets both channels: path-not-found goes with ENOENT and an invalid name
            // goes with EINVAL.
            EXPECT_EQ(errno, c.error == ERROR_PATH_NOT_FOUND ? ENOENT : EINVAL) << label;
        } else {
            ASSERT_TRUE(result.has_value()) << label;
            EXPECT_EQ(*result, c.systemPath) << label;
            // On success the last error stays at the cleared 0.
            EXPECT_EQ(GetLastError(), 0u) << label;
        }
    }
}

TEST(SystemPathTest, SystemPathsToLibraryPaths)
{
    EXPECT_EQ(Exact(FromSystemPath("/opt/app/host")), u"/opt/app/host");
    EXPECT_EQ(Exact(FromSystemPath("/\xE4\xB8\xAD/\xF0\x9F\x98\x80")), u"/\u4E2D/\U0001F600");
    // A byte that is not valid UTF-8 comes back as U+FFFD instead of making the call fail.
    EXPECT_EQ(Exact(FromSystemPath("/bad\xFFname")), u"/bad\uFFFDname");
    EXPECT_EQ(Exact(FromSystemPath("")), u"");

    struct Case {
        const char* name;
        bool reachable;
    };
    // A system name counts as reachable only when the library can name it exactly. A backslash
    // would turn into a separator on the way back, and bytes without a valid UTF-8 form, an
    // encoded surrogate among them, would come back as U+FFFD. A drive-like colon and a real
    // U+FFFD are fine.
    const Case cases[] = {
        {"a.txt", true},
        {"\xE4\xB8\xAD.log", true},
        {"C:x", true},
        {"we\\ird", false},
        {"bad\xFF", false},
        {"\xED\xA0\x80", false},  // an encoded surrogate
        {"\xEF\xBF\xBD", true},   // U+FFFD itself
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsReachableSystemName(c.name), c.reachable) << c.name;
}

TEST(WildcardTest, Matches)
{
    struct Case {
        const char16_t* name;
        const char16_t* pattern;
        bool matches;
    };
    // Only ASCII letters fold, and ? matches one character even when that character takes two
    // UTF-16 units. A pattern ending in .* also matches a name with no dot or with nothing after
    // the dot. The last case has many stars and no match, so backtracking has to end in a refusal.
    const Case cases[] = {
        {u"a.txt", u"*.txt", true},
        {u"a.txt", u"*.TXT", true},
        {u"A.TXT", u"a.txt", true},
        {u"a.txt", u"*.doc", false},
        {u"a.txt", u"?.txt", true},
        {u"ab.txt", u"?.txt", false},
        {u".txt", u"?.txt", false},
        {u"a.txt", u"*", true},
        {u"", u"*", true},
        {u"", u"?", false},
        {u"", u"", true},
        {u"a", u"", false},
        {u"README", u"*.*", true},
        {u"readme", u"README.*", true},
        {u"readme.md", u"README.*", true},
        {u"readme.", u"README.*", true},
        {u"readmex", u"README.*", false},
        {u"host20160128.log", u"host*.log", true},
        {u"host.log.bak", u"host*.log", false},
        {u"aXbXc", u"a*b*c", true},
        {u"abcabd", u"*abd", true},
        {u"mississippi", u"m*issip*", true},
        {u"mississippi", u"m*issipx*", false},
        {u"a*b", u"a*b", true},
        {u"\u4E2D\u6587.log", u"??.log", true},
        {u"\U0001F600.txt", u"?.txt", true},    // one character, two units
        {u"\u00C4.txt", u"\u00E4.txt", false},  // only ASCII letters fold
        {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", u"*a*a*a*a*a*a*a*a*a*a*c", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesWildcard(c.name, c.pattern), c.matches)
            << LStringW(c.name).ToUTF8() << " ~ " << LStringW(c.pattern).ToUTF8();

    // HasWildcard is true when the text holds * or ?, and false for a plain path.
    EXPECT_TRUE(HasWildcard(u"/dir/*.txt"));
    EXPECT_TRUE(HasWildcard(u"a?"));
    EXPECT_FALSE(HasWildcard(u"/dir/a.txt"));
}

}  // namespace
