// Copying one file: contents, mode and last-write time, replacement, and the
// copies that must fail without harm.
#include "platform/win32/files/FileCopy.h"

#include "platform/win32/types/LastError.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

class FileCopyTest : public ::testing::Test {
protected:
    static std::string Contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Write(const std::string& path, const std::string& data)
    {
        std::ofstream(path, std::ios::binary) << data;
    }

    testsupport::TempFolder m_folder{"copy"};
    const std::string& m_root = m_folder.Path();
};

TEST_F(FileCopyTest, CopiesBytesModeAndLastWriteTime)
{
    // Larger than one read of the fallback path, with every byte value.
    std::string data(200000, '\0');
    std::mt19937 random(7);
    for (char& c : data)
        c = static_cast<char>(random());
    const std::string source = m_root + "/source";
    Write(source, data);
    ASSERT_EQ(chmod(source.c_str(), 0640), 0);
    const timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

    const std::string target = m_root + "/target";
    Write(target, "an older and longer text that must go entirely, not just in part");
    ASSERT_TRUE(win32::CopyFileReplacing(source, target));
    EXPECT_TRUE(Contents(target) == data);
    struct stat status {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1600000000);
    // A new target takes the source's mode (under the umask).
    const std::string fresh = m_root + "/fresh";
    ASSERT_TRUE(win32::CopyFileReplacing(source, fresh));
    ASSERT_EQ(stat(fresh.c_str(), &status), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(status.st_mode & 0777, 0640u & ~mask);
}

TEST_F(FileCopyTest, RefusedCopiesLeaveTheFilesAlone)
{
    const std::string source = m_root + "/source";
    Write(source, "keep me");

    // Onto itself, also through a link: nothing is truncated.
    EXPECT_FALSE(win32::CopyFileReplacing(source, source));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    ASSERT_EQ(symlink("source", (m_root + "/alias").c_str()), 0);
    EXPECT_FALSE(win32::CopyFileReplacing(m_root + "/alias", source));
    EXPECT_EQ(Contents(source), "keep me");

    // A directory is no file to copy; a target below a file cannot exist.
    ASSERT_EQ(mkdir((m_root + "/dir").c_str(), 0755), 0);
    EXPECT_FALSE(win32::CopyFileReplacing(m_root + "/dir", m_root + "/copy"));
    EXPECT_FALSE(std::filesystem::exists(m_root + "/copy"));
    EXPECT_FALSE(win32::CopyFileReplacing(source, source + "/below"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(win32::CopyFileReplacing(m_root + "/missing", m_root + "/copy"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Nothing is written through a link in place of the target: the link is
// replaced by the copy. A FIFO is never opened, as source or as target (the
// work runs on a thread with a deadline, so a hang fails instead of
// stalling; the FIFOs are then opened from both ends to release it).
TEST_F(FileCopyTest, ALinkInPlaceOfTheTargetIsReplacedAndFifosAreNeverOpened)
{
    const std::string source = m_root + "/source";
    Write(source, "copied");
    Write(m_root + "/victim", "victim");
    const std::string link = m_root + "/link";
    ASSERT_EQ(symlink("victim", link.c_str()), 0);
    ASSERT_TRUE(win32::CopyFileReplacing(source, link));
    EXPECT_EQ(Contents(m_root + "/victim"), "victim");
    EXPECT_EQ(Contents(link), "copied");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(link)));
    // A link to the source itself is replaced too; the source stays whole.
    ASSERT_EQ(symlink("source", (m_root + "/alias").c_str()), 0);
    ASSERT_TRUE(win32::CopyFileReplacing(source, m_root + "/alias"));
    EXPECT_EQ(Contents(source), "copied");

    const std::string fifo = m_root + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    DWORD fromFifo = 0;
    DWORD toFifo = 0;
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        if (!win32::CopyFileReplacing(fifo, m_root + "/copy"))
            fromFifo = GetLastError();
        if (!win32::CopyFileReplacing(source, fifo))
            toFifo = GetLastError();
        done.set_value();
    });
    const bool inTime = finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    std::vector<int> ends;
    for (int flags : {O_RDONLY | O_NONBLOCK, O_WRONLY | O_NONBLOCK}) {
        if (!inTime)
            ends.push_back(open(fifo.c_str(), flags | O_CLOEXEC));
    }
    worker.join();
    for (int fd : ends)
        close(fd);
    ASSERT_TRUE(inTime);
    EXPECT_EQ(fromFifo, ERROR_BAD_FILE_TYPE);
    EXPECT_EQ(toFifo, ERROR_BAD_FILE_TYPE);
    EXPECT_FALSE(std::filesystem::exists(m_root + "/copy"));
}

}  // namespace
