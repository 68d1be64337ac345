// The temporary folder, new files with unpredictable names, and renames that
// never replace.
#include "platform/win32/files/UniqueFile.h"

#include "platform/win32/types/LastError.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

// Sets TMPDIR for one test and puts the old value back.
class TmpDirSetting {
public:
    // Saves the current value before changing anything; a null value unsets TMPDIR instead of
    // setting it.
    explicit TmpDirSetting(const char* value)
    {
        if (const char* old = getenv("TMPDIR"))
            m_old = old;
        if (value != nullptr)
            setenv("TMPDIR", value, 1);
        else
            unsetenv("TMPDIR");
    }
    // Puts the saved value back, or unsets TMPDIR if it was unset before the constructor ran.
    ~TmpDirSetting()
    {
        if (m_old)
            setenv("TMPDIR", m_old->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    // Empty when TMPDIR was unset at construction.
    std::optional<std::string> m_old;
};

// An absolute TMPDIR is used with its trailing slash dropped. A relative one is ignored just like
// an unset one, falling back to P_tmpdir from stdio.h.
TEST(TempFileTest, TheFolderIsAnAbsoluteTmpDirElseTheSystemsDefault)
{
    {
        TmpDirSetting setting("/var/tmp/");
        EXPECT_EQ(win32::TemporaryDirectory(), "/var/tmp");
    }
    {
        TmpDirSetting setting("relative/dir");
        EXPECT_EQ(win32::TemporaryDirectory(), P_tmpdir);
    }
    {
        TmpDirSetting setting(nullptr);
        EXPECT_EQ(win32::TemporaryDirectory(), P_tmpdir);
    }
}

class TempFileFolderTest : public ::testing::Test {
protected:
    testsupport::TempFolder m_folder{"temp"};
    // Must be declared after m_folder, because members are initialized in declaration order; it
    // refers to the folder's own path string.
    const std::string& m_root = m_folder.Path();
};

TEST_F(TempFileFolderTest, CreatesNewPrivateFilesWithDistinctNames)
{
    const std::string first = win32::CreateUniqueFile(m_root, "qv", ".tmp");
    const std::string second = win32::CreateUniqueFile(m_root, "qv", ".tmp");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    const std::string name = first.substr(m_root.size() + 1);
    EXPECT_EQ(name.substr(0, 2), "qv");
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    // Prefix, six generated characters, then the suffix.
    EXPECT_EQ(name.size(), 2u + 6u + 4u);
    struct stat status {};
    ASSERT_EQ(stat(first.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_size, 0);

    // A missing folder gives an empty path and ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(win32::CreateUniqueFile(m_root + "/missing", "qv", ".tmp"), "");
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(TempFileFolderTest, RenamingNeverReplacesAFile)
{
    // Each temporary stream is flushed and closed at the end of its statement, before any rename
    // runs.
    std::ofstream(m_root + "/from") << "new";
    std::ofstream(m_root + "/taken") << "old";
    // A refused rename leaves both files as they were: taken keeps its old text.
    EXPECT_FALSE(win32::RenameNoReplace(m_root + "/from", m_root + "/taken"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    std::ifstream taken(m_root + "/taken");
    std::string text;
    taken >> text;
    EXPECT_EQ(text, "old");

    EXPECT_TRUE(win32::RenameNoReplace(m_root + "/from", m_root + "/free"));
    EXPECT_TRUE(std::filesystem::exists(m_root + "/free"));
    EXPECT_FALSE(std::filesystem::exists(m_root + "/from"));
}

}  // namespace
