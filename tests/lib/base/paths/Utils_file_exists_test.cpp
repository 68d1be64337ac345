// Existence tests in a temporary fixture directory, and the executable's own
// path.
#include "lib/base/paths/SystemPath.h"
#include "lib/base/paths/Utils.h"

#include "platform/win32/types/LastError.h"
#include "tests/support/exact_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using testsupport::Exact;

// Fixture that gives each test a fresh directory under TMPDIR (or /tmp when TMPDIR is unset or
// empty) holding two files, a file with a backslash in its name, two subdirectories, a broken
// symlink and a symlink to a directory. TearDown removes it again.
class FileExistsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/exists-XXXXXX";
        // mkdtemp overwrites the XXXXXX in place, so it is passed the string's own buffer, and
        // m_root takes the name it chose.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        std::ofstream(m_root + "/a.txt") << "a";
        std::ofstream(m_root + "/\xE4\xB8\xAD.log") << "b";  // 中.log
        std::ofstream(m_root + "/we\\ird") << "c";           // a name the library cannot address
        std::filesystem::create_directory(m_root + "/sub");
        std::filesystem::create_directory(m_root + "/empty");
        // Both link targets are relative and resolve inside m_root: "dangling" names an entry that
        // never exists, and "linked" reaches the sub directory.
        ASSERT_EQ(symlink("missing", (m_root + "/dangling").c_str()), 0);
        ASSERT_EQ(symlink("sub", (m_root + "/linked").c_str()), 0);
    }

    void TearDown() override { std::filesystem::remove_all(m_root); }

    // Every rest starts with a separator or is empty, so u"" gives the root directory itself.
    LStringW Path(const char16_t* rest) const
    {
        LStringW path = FromSystemPath(m_root);
        path.append(rest);
        return path;
    }

    std::string m_root;
};

TEST_F(FileExistsTest, FilesAndDirectories)
{
    struct Case {
        const char16_t* rest;
        bool file;
        bool directory;
    };
    // Each row gives the suffix, then the expected FileExists and DirectoryExists results. A
    // directory also counts as a file, as "" and "/sub" show.
    const Case cases[] = {
        {u"", true, true},
        {u"/", false, true},  // a trailing separator never names a file
        {u"\\", false, true},
        {u"/a.txt", true, false},
        {u"\\a.txt", true, false},
        {u"/a.txt ", false, false},  // the path is used untrimmed
        {u"/missing", false, false},
        {u"/sub", true, true},
        {u"/sub/", false, true},
        {u"/linked", true, true},
        {u"/dangling", true, false},  // the entry exists, its target does not
        {u"/\u4E2D.log", true, false},
        {u"/a.txt/x", false, false},
        // Wildcards in the last component search the directory.
        {u"/*.txt", true, false},
        {u"/*.TXT", true, false},
        {u"/?.txt", true, false},
        {u"\\a.*", true, false},
        {u"/*.doc", false, false},
        {u"/*.log", true, false},
        {u"/dang*", true, false},
        {u"/we*", false, false},     // only a name with a backslash matches
        {u"/empty/*", true, false},  // "." and ".." are entries too
        {u"/nowhere/*", false, false},
    };
    for (const Case& c : cases) {
        const LStringW path = Path(c.rest);
        EXPECT_EQ(FileExists(path), c.file) << path.ToUTF8();
        EXPECT_EQ(DirectoryExists(path), c.directory) << path.ToUTF8();
    }
}

TEST_F(FileExistsTest, BlankAndRefusedPaths)
{
    for (const char16_t* path : {u"", u"   ", u"C:\\", u"C:\\Windows", u"\\\\server\\share\\a.txt", u"/"}) {
        EXPECT_FALSE(FileExists(LStringW(path))) << LStringW(path).ToUTF8();
    }
    EXPECT_FALSE(DirectoryExists(LStringW(u"")));
    EXPECT_FALSE(DirectoryExists(LStringW(u"  ")));
    EXPECT_FALSE(DirectoryExists(LStringW(u"C:\\Windows")));
    // This reads the error left by the DirectoryExists call for "C:\\Windows" just above.
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(DirectoryExists(LStringW(u"/")));

    // Relative paths resolve against the current directory.
    const std::filesystem::path previous = std::filesystem::current_path();
    // This changes the whole process's working directory. Only EXPECTs follow, and they do not
    // return, so the restore at the end always runs.
    std::filesystem::current_path(m_root);
    EXPECT_TRUE(FileExists(LStringW(u"a.txt")));
    EXPECT_TRUE(FileExists(LStringW(u"*.txt")));
    EXPECT_TRUE(DirectoryExists(LStringW(u"sub")));
    EXPECT_FALSE(FileExists(LStringW(u"missing")));
    // A missing relative name reports ERROR_FILE_NOT_FOUND, not the ERROR_PATH_NOT_FOUND of the
    // refused drive path above.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    std::filesystem::current_path(previous);
}

TEST(ApplicationFileNameTest, IsTheExecutablesPath)
{
    char buffer[4096];
    // readlink does not add a NUL, so the returned length alone bounds the string built below.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    ASSERT_GT(length, 0);
    const LStringW expected = FromSystemPath(std::string(buffer, static_cast<size_t>(length)));
    // The casts compare the full wide contents.
    EXPECT_EQ(static_cast<const std::u16string&>(GetApplicationFileName()),
              static_cast<const std::u16string&>(expected));
    EXPECT_EQ(Exact(ExtractFileName(GetApplicationFileName())), u"test_system_base");
}

}  // namespace
