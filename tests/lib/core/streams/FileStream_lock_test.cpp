// Locking, retries and inheritance of file streams across threads and
// processes. The other process is this test binary itself, started again
// through /proc/self/exe with kChildVariable set: a static initializer runs
// the child's part and exits before any test starts.
#include "lib/core/streams/FileStream.h"

#include "platform/win32/types/LastError.h"
#include "tests/lib/core/streams/stream_test_support.h"
#include "tests/support/self_spawn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// When this variable is present the binary acts as the child; its value is the mode text that
// RunChild parses.
constexpr const char* kChildVariable = "LHOST_FILESTREAM_TEST_CHILD";
// Read-only and sharing with everyone: the parent's probe of whether a file the child holds can be
// opened.
constexpr UINT kLoad = LFileStream::kModeRead | LFileStream::kShareDenyNone;
constexpr UINT kSave = LFileStream::kModeCreate | LFileStream::kModeWrite;
// Read-write with no share bits, which the sharing table treats as exclusive; the child holds the
// file with it.
constexpr UINT kAppend = LFileStream::kModeReadWrite;

// ---- The child's part ---------------------------------------------------------------------------------

// "hold:<ms>:<path>": opens path exclusively, writes 'R' (or 'F' when the
// open fails) to stdout, keeps the file for ms milliseconds and exits 0.
// "inherited:<fd>:<dev>:<ino>": exits 1 when descriptor fd is open here and
// names that file, else 0.
int RunChild(const std::string& mode)
{
    // The two colons split the mode text; everything after the second is kept whole, so a path may
    // itself contain colons.
    const size_t first = mode.find(':');
    const size_t second = mode.find(':', first + 1);
    // A malformed mode exits with 2, which the parent sees as a wrong exit code.
    if (first == std::string::npos || second == std::string::npos)
        return 2;
    const std::string kind = mode.substr(0, first);
    // The field between the colons is the hold time in ms for "hold" and the descriptor number for
    // "inherited"; strtol stops at the second colon.
    const long number = std::strtol(mode.c_str() + first + 1, nullptr, 10);
    const std::string rest = mode.substr(second + 1);
    if (kind == "hold") {
        LFileStream stream;
        // The narrow path is widened one char per code unit.
        const bool opened = stream.Open(std::u16string(rest.begin(), rest.end()), kAppend);
        const char report = opened ? 'R' : 'F';
        // Descriptor 1 is the write end of the parent's pipe; if the report cannot be sent the
        // child exits with 3, and the parent reads 0.
        if (::write(1, &report, 1) != 1)
            return 3;
        // The stream stays open during the sleep, so the file is held for number ms and is
        // released when the function returns.
        std::this_thread::sleep_for(std::chrono::milliseconds(number));
        return opened ? 0 : 4;
    }
    if (kind == "inherited") {
        unsigned long long device = 0, inode = 0;
        if (std::sscanf(rest.c_str(), "%llu:%llu", &device, &inode) != 2)
            return 2;
        struct stat info;
        // A descriptor that is not open here counts as not inherited.
        if (::fstat(static_cast<int>(number), &info) != 0)
            return 0;
        // Device and inode must both match, so another file that happens to sit on the same number
        // does not count.
        return info.st_dev == device && info.st_ino == inode ? 1 : 0;
    }
    return 2;
}

// This runs during static initialization, before any test; _Exit ends the child with RunChild's
// code without running atexit handlers or static destructors. In the parent the variable is absent
// and the value is false.
[[maybe_unused]] const bool kIsChild = [] {
    const char* mode = std::getenv(kChildVariable);
    if (mode)
        std::_Exit(RunChild(mode));
    return false;
}();

// ---- The parent's part ------------------------------------------------------------------------------

class ChildProcess {
public:
    // The pipe is made close-on-exec, and SpawnSelf is asked to hand its write end to the child as
    // descriptor 1. If the pipe fails, m_pid stays -1 and Started returns false.
    explicit ChildProcess(const std::string& mode)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        testsupport::SpawnSelf(&m_pid, {std::string(kChildVariable) + "=" + mode}, {{fds[1], 1}});
        ::close(fds[1]);
        m_output = fds[0];
    }
    ~ChildProcess()
    {
        // Waiting first reaps the child, so it has released any file it held before the test's
        // folder is removed.
        Wait();
        if (m_output >= 0)
            ::close(m_output);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The first byte the child writes, 0 when none comes within 10 s.
    char ReadReport()
    {
        pollfd ready{m_output, POLLIN, 0};
        char report = 0;
        // The poll waits up to 10 s; a child that exits without writing makes read return 0 bytes,
        // and the report is 0.
        if (::poll(&ready, 1, 10000) == 1 && ::read(m_output, &report, 1) == 1)
            return report;
        return 0;
    }
    // The exit code, -1 when the child did not exit normally.
    int Wait()
    {
        if (m_pid > 0) {
            int status = 0;
            // waitpid is retried while interrupted by a signal; clearing m_pid makes later calls
            // return the stored exit code.
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {}
            m_pid = -1;
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return m_exitCode;
    }
    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    int m_exitCode = -1;
};

class LFileStreamProcessTest : public ::testing::Test {
protected:
    // Every test starts with a.txt holding the 8 bytes "precious", which the size and content
    // checks rely on.
    void SetUp() override { streamtest::WriteFile(m_folder.Path("a.txt"), "precious"); }
    std::string HoldMode(int ms) const { return "hold:" + std::to_string(ms) + ":" + m_folder.Path("a.txt"); }

    streamtest::TempFolder m_folder;
};

TEST_F(LFileStreamProcessTest, FileHeldByAnotherProcessOpensOnceItIsReleased)
{
    ChildProcess child(HoldMode(250));
    ASSERT_TRUE(child.Started());
    // Waiting for 'R' makes sure the child holds the file before the timing starts.
    ASSERT_EQ(child.ReadReport(), 'R');
    const auto start = Clock::now();
    LFileStream stream(m_folder.WidePath("a.txt"), kLoad);
    const auto elapsed = Clock::now() - start;
    // The third or fourth attempt.
    EXPECT_GE(elapsed, 150ms);
    EXPECT_LT(elapsed, 550ms);
    EXPECT_EQ(stream.GetSize(), 8u);
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(LFileStreamProcessTest, LockOfAnotherProcessKeepsTheFileWhole)
{
    ChildProcess child(HoldMode(400));
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.ReadReport(), 'R');
    LFileStream stream;
    EXPECT_FALSE(stream.Open(m_folder.WidePath("a.txt"), kSave));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // Open makes one attempt, so it fails at once while the file is still held.
    EXPECT_FALSE(stream.Open(m_folder.WidePath("a.txt"), kLoad));
    EXPECT_EQ(streamtest::ReadFile(m_folder.Path("a.txt")), "precious");
    EXPECT_EQ(child.Wait(), 0);
    // After Wait the child has exited and released the file, so the same open succeeds.
    EXPECT_TRUE(stream.Open(m_folder.WidePath("a.txt"), kLoad));
}

TEST_F(LFileStreamProcessTest, ChildProcessesDoNotInheritTheFile)
{
    LFileStream stream(m_folder.WidePath("a.txt"), kLoad);
    const int fd = stream.GetHandle();
    ASSERT_GE(fd, 0);
    // The stream's descriptor must carry FD_CLOEXEC so that it is closed across exec in any child.
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    struct stat info;
    ASSERT_EQ(::fstat(fd, &info), 0);
    // Builds the "inherited" mode for a given descriptor number together with the device and inode
    // of the open file.
    const auto mode = [&](int which) {
        return "inherited:" + std::to_string(which) + ":" + std::to_string(info.st_dev) + ":" +
               std::to_string(info.st_ino);
    };
    {
        ChildProcess child(mode(fd));
        ASSERT_TRUE(child.Started());
        // Exit 0 means the child saw no open descriptor with that number naming the file.
        EXPECT_EQ(child.Wait(), 0);
    }
    // The check itself sees a descriptor that is inherited.
    const int inheritable = ::dup(fd);
    ASSERT_GE(inheritable, 0);
    {
        ChildProcess child(mode(inheritable));
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(), 1);
    }
    ::close(inheritable);
}

// ---- Threads ----------------------------------------------------------------------------------------

TEST(LFileStreamThreadTest, FileReleasedAfter250msOpensOnALaterAttempt)
{
    streamtest::TempFolder folder;
    streamtest::WriteFile(folder.Path("a.txt"), "data");
    // The holder opens exclusively in this same process, so a second stream must wait for it even
    // between threads.
    LFileStream holder(folder.WidePath("a.txt"), kAppend);
    std::thread releaser([&holder] {
        std::this_thread::sleep_for(250ms);
        holder.Close();
    });
    const auto start = Clock::now();
    bool opened = false;
    // The constructor throws once its retries run out; catching the exception turns it into a test
    // failure and lets the join below still run.
    try {
        LFileStream stream(folder.WidePath("a.txt"), kLoad);
        opened = true;
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    const auto elapsed = Clock::now() - start;
    releaser.join();
    EXPECT_TRUE(opened);
    EXPECT_GE(elapsed, 200ms);
    EXPECT_LT(elapsed, 550ms);
}

TEST(LFileStreamThreadTest, ShortPiecesAreReadContiguously)
{
    streamtest::TempFolder folder;
    const std::string fifo = folder.Path("pipe");
    // Opening a FIFO for reading blocks until the writer thread opens it for writing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string bytes = streamtest::PatternBytes(0, 70000);
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        // Pieces that do not line up with the stream's 64 KiB pieces.
        for (size_t done = 0; done < bytes.size(); done += 7000) {
            if (::write(fd, bytes.data() + done, 7000) != 7000)
                break;
            std::this_thread::sleep_for(2ms);
        }
        ::close(fd);
    });
    LFileStream stream(folder.WidePath("pipe"), kLoad);
    std::string buffer(80000, '\0');
    const uint32_t got = stream.Read(buffer.data(), 80000);
    writer.join();
    // Read asked for 80000 but returns 70000, because the writer's close ends the data.
    EXPECT_EQ(got, 70000u);
    EXPECT_TRUE(buffer.compare(0, 70000, bytes) == 0);
}

}  // namespace
