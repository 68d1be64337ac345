// The pure path helpers, on paths of both separator styles.
#include "lib/base/paths/Utils.h"
#include "tests/support/wide_text.h"
#include "tests/support/exact_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::Exact;

// Texts as UTF-8, for comparing with narrow literals and for messages.
using testsupport::Utf8;

// The expected results of ExtractFileName, ExtractFilePath, ExtractFileDrive and ExtractFileExt
// for one path.
struct SplitCase {
    const char16_t* path;
    const char16_t* name;
    const char16_t* directory;
    const char16_t* drive;
    const char16_t* ext;
};

TEST(PathHelpersTest, TakingPathsApart)
{
    // The directory drops the separator before the name, so "C:\\a.txt" gives "C:" and "/a.txt"
    // gives "". A drive needs a letter before the colon: "1:\\x" has no drive, yet its directory
    // is still "1:". In "c:a.txt" with no separator, the name keeps the "c:". The extension is
    // everything after the last dot of the whole text: "/home/u/.cache/x" gives "cache/x".
    const SplitCase cases[] = {
        {u"C:\\dir\\a.txt", u"a.txt", u"C:\\dir", u"C:", u"txt"},
        {u"C:/dir/a.txt", u"a.txt", u"C:/dir", u"C:", u"txt"},
        {u"C:\\dir\\", u"", u"C:\\dir", u"C:", u""},
        {u"C:\\a.txt", u"a.txt", u"C:", u"C:", u"txt"},
        {u"c:a.txt", u"c:a.txt", u"", u"c:", u"txt"},
        {u"a.txt", u"a.txt", u"", u"", u"txt"},
        {u"README", u"README", u"", u"", u""},
        {u"", u"", u"", u"", u""},
        // The last dot of the whole text counts, also in a directory name.
        {u"C:\\dir.old\\file", u"file", u"C:\\dir.old", u"C:", u"old\\file"},
        {u"\\\\server\\share\\a.b", u"a.b", u"\\\\server\\share", u"", u"b"},
        {u"/opt/app/host", u"host", u"/opt/app", u"", u""},
        {u"/opt/app/", u"", u"/opt/app", u"", u""},
        {u"/a.txt", u"a.txt", u"", u"", u"txt"},
        {u"/", u"", u"", u"", u""},
        {u"/home/u/.cache/x", u"x", u"/home/u/.cache", u"", u"cache/x"},
        // A colon later in a native path is no drive.
        {u"/x/a:b", u"a:b", u"/x", u"", u""},
        {u"1:\\x", u"x", u"1:", u"", u""},
        // Mixed separators split at the last of either kind.
        {u"/opt/app\\Config\\QorvConfig.ini", u"QorvConfig.ini", u"/opt/app\\Config", u"", u"ini"},
        {u"C:\\dir/sub\\f", u"f", u"C:\\dir/sub", u"C:", u""},
        {u"\u4E2D\u6587/\u6587\u4EF6.log", u"\u6587\u4EF6.log", u"\u4E2D\u6587", u"", u"log"},
    };
    for (const SplitCase& c : cases) {
        const LStringW path(c.path);
        EXPECT_EQ(Exact(ExtractFileName(path)), std::u16string(c.name)) << Utf8(c.path);
        EXPECT_EQ(Exact(ExtractFilePath(path)), std::u16string(c.directory)) << Utf8(c.path);
        EXPECT_EQ(Exact(ExtractFileDrive(path)), std::u16string(c.drive)) << Utf8(c.path);
        EXPECT_EQ(Exact(ExtractFileExt(path)), std::u16string(c.ext)) << Utf8(c.path);
    }
}

TEST(PathHelpersTest, PuttingPathsTogether)
{
    struct TrailingCase {
        const char16_t* path;
        const char16_t* result;
    };
    // Trailing blanks are cut before a separator is added, and blank input gives "". The added
    // separator follows the last one already present: "/opt/app\\Config" gets "\\" and
    // "C:\\opt/app" gets "/". A path with no separator gets "/". An existing trailing separator,
    // even a doubled one, is kept as is.
    const TrailingCase trailing[] = {
        {u"C:\\dir  ", u"C:\\dir\\"},
        {u"C:\\dir\\", u"C:\\dir\\"},
        {u"C:\\dir\\\\", u"C:\\dir\\\\"},
        {u"/opt/app", u"/opt/app/"},
        {u"/opt/app/", u"/opt/app/"},
        {u"/opt/app\\Config", u"/opt/app\\Config\\"},
        {u"C:\\opt/app", u"C:\\opt/app/"},
        {u"app", u"app/"},
        {u"", u""},
        {u"   ", u""},
    };
    for (const TrailingCase& c : trailing)
        EXPECT_EQ(Exact(IncludeTrailingBackslash(LStringW(c.path))), std::u16string(c.result)) << Utf8(c.path);

    struct ExtCase {
        const char16_t* path;
        const char16_t* ext;
        const char16_t* result;
    };
    // Everything from the last dot of the whole text is replaced, so "C:\\x.y\\file" loses
    // "\\file" and becomes "C:\\x.txt". With no dot the extension is appended. An empty extension
    // only removes the old one.
    const ExtCase exts[] = {
        {u"C:\\a.txt", u".log", u"C:\\a.log"},
        {u"C:\\a", u".log", u"C:\\a.log"},
        {u"C:\\a.txt", u"", u"C:\\a"},
        {u"C:\\x.y\\file", u".txt", u"C:\\x.txt"},
        {u"/opt/app/host", u"", u"/opt/app/host"},
        {u"host.v2.bin", u".dat", u"host.v2.dat"},
        {u"", u".log", u".log"},
    };
    for (const ExtCase& c : exts)
        EXPECT_EQ(Exact(ChangeFileExt(LStringW(c.path), LStringW(c.ext))), std::u16string(c.result)) << Utf8(c.path);
}

TEST(PathHelpersTest, ApplicationBesideItsModule)
{
    struct Case {
        const char16_t* exe;
        const char16_t* module;
        const char16_t* result;
    };
    // When the directories of the executable and the module match, the executable path is returned
    // unchanged. Otherwise its file name is moved into the module's directory. In the last case
    // the "\\\\?\\" prefix before the module's "C:\\bin" still counts as the same directory.
    const Case cases[] = {
        {u"/opt/app/host", u"/opt/app/host", u"/opt/app/host"},
        {u"/opt/app/host", u"/opt/app/libSysUtils.so", u"/opt/app/host"},
        // The directories compare ignoring ASCII case.
        {u"/opt/App/host", u"/opt/app/libSysUtils.so", u"/opt/App/host"},
        {u"/usr/bin/host", u"/opt/lib/libSysUtils.so", u"/opt/lib/host"},
        {u"C:\\bin\\host.exe", u"\\\\?\\C:\\bin\\SysUtils.dll", u"C:\\bin\\host.exe"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Exact(ApplicationFileNameBeside(LStringW(c.exe), LStringW(c.module))), std::u16string(c.result))
            << Utf8(c.exe) << " / " << Utf8(c.module);
}

}  // namespace
