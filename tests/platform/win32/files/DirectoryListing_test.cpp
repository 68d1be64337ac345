// Reading one directory: names, kinds by the entry itself, times.
#include "platform/win32/files/DirectoryListing.h"

#include "platform/win32/types/LastError.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// m_root refers to the temporary folder's path. It is declared after m_folder, so the folder is
// constructed before the reference is bound.
class DirectoryListingTest : public ::testing::Test {
protected:
    testsupport::TempFolder m_folder{"listing"};
    const std::string& m_root = m_folder.Path();
};

TEST_F(DirectoryListingTest, ListsEntriesByWhatTheyAreThemselves)
{
    std::ofstream(m_root + "/file") << "x";
    ASSERT_EQ(mkdir((m_root + "/dir").c_str(), 0755), 0);
    // The link target "dir" is relative, so it resolves inside m_root. The dangling link points at
    // a name that does not exist.
    ASSERT_EQ(symlink("dir", (m_root + "/link-to-dir").c_str()), 0);
    ASSERT_EQ(symlink("missing", (m_root + "/dangling").c_str()), 0);
    // UTIME_OMIT leaves the access time alone, and the modification time is set to 1700000000 s
    // plus 999999999 ns. The listing expects 1700000000, so the nanoseconds are dropped rather
    // than rounded up.
    const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 999999999}};
    ASSERT_EQ(utimensat(AT_FDCWD, (m_root + "/file").c_str(), times, 0), 0);

    std::vector<win32::DirectoryEntry> entries;
    ASSERT_TRUE(win32::ReadDirectory(m_root, entries));
    // Entries are sorted before checking, so the expected order is set here. The four-entry count
    // also shows that "." and ".." are not listed.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "dangling");
    EXPECT_FALSE(entries[0].isDirectory);
    EXPECT_EQ(entries[1].name, "dir");
    EXPECT_TRUE(entries[1].isDirectory);
    EXPECT_EQ(entries[2].name, "file");
    EXPECT_FALSE(entries[2].isDirectory);
    EXPECT_EQ(entries[2].lastWriteTime, 1700000000);  // whole seconds
    EXPECT_EQ(entries[3].name, "link-to-dir");
    EXPECT_FALSE(entries[3].isDirectory);  // a link is never a directory
}

TEST_F(DirectoryListingTest, AnEmptyDirectoryListsNothingAndAMissingOneFails)
{
    // The output vector is seeded with a stale entry, which a successful read must clear.
    std::vector<win32::DirectoryEntry> entries{{"stale", false, 0}};
    ASSERT_TRUE(win32::ReadDirectory(m_root, entries));
    EXPECT_TRUE(entries.empty());

    // A missing directory gives ERROR_FILE_NOT_FOUND, while a path that names a file gives
    // ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(win32::ReadDirectory(m_root + "/missing", entries));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    std::ofstream(m_root + "/file") << "x";
    EXPECT_FALSE(win32::ReadDirectory(m_root + "/file", entries));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// Walking by descriptor: a sub-directory opens only when it is one now (a
// link or a FIFO is never followed or opened), and an open directory lists
// the same entries each time it is read.
TEST_F(DirectoryListingTest, SubDirectoriesOpenOnlyWhenTheyAreDirectories)
{
    ASSERT_EQ(mkdir((m_root + "/dir").c_str(), 0755), 0);
    std::ofstream(m_root + "/dir/inner") << "x";
    ASSERT_EQ(symlink("dir", (m_root + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((m_root + "/fifo").c_str(), 0600), 0);
    std::ofstream(m_root + "/file") << "x";

    // UniqueFd tests true when it holds an open descriptor.
    const win32::UniqueFd top = win32::OpenDirectory(m_root);
    ASSERT_TRUE(top);
    const win32::UniqueFd dir = win32::OpenSubDirectory(top.get(), "dir");
    ASSERT_TRUE(dir);
    for (const char* name : {"link", "fifo", "file"}) {
        // errno is reset so each check sees the value set by this call; either ENOTDIR or ELOOP is
        // accepted.
        errno = 0;
        EXPECT_FALSE(win32::OpenSubDirectory(top.get(), name)) << name;
        EXPECT_TRUE(errno == ENOTDIR || errno == ELOOP) << name << ": " << errno;
    }
    EXPECT_FALSE(win32::OpenSubDirectory(top.get(), "missing"));
    EXPECT_EQ(errno, ENOENT);

    std::vector<win32::DirectoryEntry> first;
    std::vector<win32::DirectoryEntry> second;
    // The second read of the same descriptor still sees all four entries: dir, link, fifo and
    // file.
    ASSERT_TRUE(win32::ReadDirectoryAt(top.get(), first));
    ASSERT_TRUE(win32::ReadDirectoryAt(top.get(), second));
    EXPECT_EQ(first.size(), 4u);
    EXPECT_EQ(second.size(), first.size());
    // Reusing first shows that the read replaces the vector's contents rather than appending: only
    // inner remains.
    ASSERT_TRUE(win32::ReadDirectoryAt(dir.get(), first));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].name, "inner");
}

}  // namespace
