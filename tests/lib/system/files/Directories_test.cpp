// Creating and removing directories, free space and file length.
#include "lib/system/files/Directories.h"

#include "tests/lib/system/system_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using systemtest::Wide;
using Names = std::vector<std::u16string>;

class DirectoriesTest : public systemtest::UtilityTest {
protected:
    // Turns a name inside the fixture's folder into the wide path the library takes. Entries(), as
    // the checks below show, returns only the lines logged since its previous call.
    std::u16string W(const std::string& name) const { return Wide(Path(name)); }
};

TEST_F(DirectoriesTest, ForceDirectoriesCreatesEveryMissingLevel)
{
    EXPECT_TRUE(ForceDirectories(W("one/two/three")));
    EXPECT_TRUE(std::filesystem::is_directory(Path("one/two/three")));
    // A path that already exists still counts as success. Backslashes are accepted as separators,
    // and a trailing separator is accepted too.
    EXPECT_TRUE(ForceDirectories(W("one/two/three")));
    EXPECT_TRUE(ForceDirectories(W("one\\two\\four\\")));
    EXPECT_TRUE(std::filesystem::is_directory(Path("one/two/four")));
    EXPECT_TRUE(Entries().empty());
    // An empty path fails without logging anything.
    EXPECT_FALSE(ForceDirectories(u""));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(DirectoriesTest, ForceDirectoriesOfABareNameUsesTheCurrentDirectory)
{
    const std::filesystem::path before = std::filesystem::current_path();
    // The current directory belongs to the whole process, so it is restored before any check runs.
    std::filesystem::current_path(m_folder);
    const bool made = ForceDirectories(u"bare");
    std::filesystem::current_path(before);
    EXPECT_TRUE(made);
    EXPECT_TRUE(std::filesystem::is_directory(Path("bare")));
}

using DirectoriesThreadTest = DirectoriesTest;

TEST_F(DirectoriesThreadTest, ConcurrentCreatorsAllSucceedUnlogged)
{
    for (int round = 0; round < 20; ++round) {
        // A fresh path each round makes six threads race to create the same missing levels. Every
        // thread must return true with nothing logged, so losing the race for a level counts as
        // success.
        const std::u16string path = W("race" + std::to_string(round) + "/a/b/c/d");
        std::vector<std::thread> threads;
        std::vector<char> results(6, 0);
        for (size_t i = 0; i < results.size(); ++i)
            threads.emplace_back([&, i] { results[i] = ForceDirectories(path) ? 1 : 0; });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(results, std::vector<char>(6, 1)) << round;
    }
    EXPECT_TRUE(Entries().empty());
}

TEST_F(DirectoriesTest, FailuresAreLoggedWithTheirTexts)
{
    std::ofstream(Path("file")) << "x";
    // Below a regular file: the file is tried as a directory first.
    EXPECT_FALSE(ForceDirectories(W("file/sub")));
    // Each log line reads level|function|text. Creating "file" fails with 183 because a regular
    // file holds the name, then "file/sub" fails with 3.
    EXPECT_EQ(
        Entries(),
        (Names{u"2|ForceDirectories|CreateDirectory() failed with error (183)Already exists,(" + W("file") + u")",
               u"2|ForceDirectories|CreateDirectory() failed with error (3)Path not found,(" + W("file/sub") + u")"}));

    std::filesystem::create_directories(Path("full/inner"));
    EXPECT_FALSE(RemoveDir(W("full")));
    EXPECT_EQ(Entries(), (Names{u"2|RemoveDir|RemoveDirectory() failed with error (145)The directory is not empty"}));
    EXPECT_TRUE(RemoveDir(W("full/inner")));
    // A second removal of the same folder fails with error 2.
    EXPECT_FALSE(RemoveDir(W("full/inner")));
    EXPECT_EQ(Entries(), (Names{u"2|RemoveDir|RemoveDirectory() failed with error (2)No such file or directory"}));
}

// Python's view of the free space, as an independent reference.
uint64_t PythonFreeBytes(const std::string& path)
{
    // f_bfree times f_frsize counts every free block, including any kept for the superuser. If
    // python3 cannot run or prints no number, the result is 0.
    const std::string command =
        "python3 -c 'import os,sys; s=os.statvfs(sys.argv[1]); print(s.f_bfree*s.f_frsize)' '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return 0;
    unsigned long long value = 0;
    if (fscanf(pipe, "%llu", &value) != 1)
        value = 0;
    pclose(pipe);
    return value;
}

TEST_F(DirectoriesTest, DiskFreeIsTheTotalFreeSpace)
{
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "no python3 for the reference value";
    // Other programs write to the disk meanwhile: a few tries for a quiet
    // moment.
    bool between = false;
    for (int attempt = 0; attempt < 10 && !between; ++attempt) {
        const uint64_t before = PythonFreeBytes(m_folder);
        const uint64_t free = DiskFree(Wide(m_folder));
        const uint64_t after = PythonFreeBytes(m_folder);
        // DiskFree must lie between the two readings taken around it. For example, before 1000 and
        // after 900 accept a value of 950. A before value of 0 means the reference failed.
        between = before != 0 && std::min(before, after) <= free && free <= std::max(before, after);
    }
    EXPECT_TRUE(between);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(DirectoriesTest, DiskFreeOfAPathThatCannotBeReachedIsZero)
{
    EXPECT_EQ(DiskFree(W("missing/deeper")), 0u);
    EXPECT_EQ(Entries(),
              (Names{u"2|DiskFree|GetDiskFreeSpaceEx() failed with error (2)No such file or directory(" +
                     W("missing/deeper") + u")"}));
    // A drive-letter path cannot be reached here and fails with error 3, while a missing folder
    // below the fixture's folder fails with error 2.
    EXPECT_EQ(DiskFree(u"Q:\\x"), 0u);
    EXPECT_EQ(Entries(), (Names{u"2|DiskFree|GetDiskFreeSpaceEx() failed with error (3)Path not found(Q:\\x)"}));
}

TEST_F(DirectoriesTest, FileLengthSaturatesAtTwoGigabytes)
{
    // Any size above INT_MAX is clamped: 2^32 + 5 gives INT_MAX, not the 5 that its low 32 bits
    // would give.
    const struct {
        off_t size;
        int length;
    } cases[] = {
        {0, 0},
        {5, 5},
        {INT_MAX, INT_MAX},
        {static_cast<off_t>(INT_MAX) + 1, INT_MAX},
        {(static_cast<off_t>(1) << 32) + 5, INT_MAX},  // the low 32 bits would give 5
    };
    for (const auto& c : cases) {
        const std::string path = Path("sized");
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Growing the file with ftruncate makes a sparse file, so even the large sizes take almost
        // no disk space.
        ASSERT_EQ(ftruncate(fd, c.size), 0);  // sparse
        close(fd);
        EXPECT_EQ(GetFileLength(Wide(path)), c.length) << c.size;
    }
}

// What cannot be measured throws "<error text><path>" at once: a FIFO is
// never opened (its open would wait for a writer for ever).
TEST_F(DirectoriesTest, FileLengthOfAnythingButARegularFileThrows)
{
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    std::filesystem::create_directories(Path("dir"));
    std::ofstream(Path("file")) << "four";
    ASSERT_EQ(symlink(Path("file").c_str(), Path("link").c_str()), 0);
    ASSERT_EQ(symlink(Path("fifo").c_str(), Path("fifo-link").c_str()), 0);
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        {"missing", "(2)No such file or directory"},
        {"fifo", "(222)Not a regular file (a pipe, socket or device)"},
        {"fifo-link", "(222)Not a regular file (a pipe, socket or device)"},
        {"dir", "(5)Access denied"},
    };
    for (const auto& c : cases) {
        std::string message;
        // The call runs under a time limit and is handed the FIFO's path, so a call that opened
        // the FIFO and blocked would fail the test instead of hanging it.
        ASSERT_TRUE(systemtest::FinishesWithin(
            [&] {
                try {
                    GetFileLength(W(c.name));
                } catch (const std::exception& e) {
                    message = e.what();
                }
            },
            {Path("fifo")}))
            << c.name;
        // The thrown text is the error text followed by the path. A directory gives "(5)Access
        // denied", and a link to a FIFO is reported like the FIFO itself.
        EXPECT_EQ(message, c.message + Path(c.name)) << c.name;
    }
    // A link to a regular file is measured as the file.
    EXPECT_EQ(GetFileLength(W("link")), 4);
}

}  // namespace
