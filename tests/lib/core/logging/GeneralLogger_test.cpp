#include "tests/lib/core/logging/generallogger_test_support.h"

#include "lib/core/logging/GeneralLogger.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;
using namespace logtest;

namespace {

using LFileLoggerTest = LoggerFileTest;

TEST_F(LFileLoggerTest, WritesTheExactBytesOfEachLine)
{
    m_logger->Log(2, u"src", u"a\r\nb\r\n\r\nc  ");
    m_logger->Log(0, u"x,y", u"p,q,r");

    const std::string expected = kMark + Utf16Le(ExpectedLine(2, u"src", u"a <CR> b <CR> c") + u"\r\n") +
                                 Utf16Le(ExpectedLine(0, u"x,y", u"p,q,r") + u"\r\n");
    EXPECT_EQ(ReadBytes(FilePath()), expected);

    // Nothing is quoted: the commas of source and text give more fields.
    const std::vector<std::u16string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Fields(lines[0]).size(), 6u);
    EXPECT_EQ(Fields(lines[1]).size(), 9u);
}

TEST_F(LFileLoggerTest, WritesChineseTextAndSurrogatePairsAsUtf16Le)
{
    m_logger->Log(0, u"进程", u"进程已存在：vorlane cef\U0001F600");

    // Reference bytes from an independent UTF-16LE encoder.
    const std::string chinese("\xDB\x8F\x0B\x7A\xF2\x5D\x58\x5B\x28\x57\x1A\xFF"
                              "v\0o\0r\0l\0a\0n\0e\0 \0c\0e\0f\0"s);
    const std::string smiley("\x3D\xD8\x00\xDE", 4);
    const std::string head = Utf16Le(u"0,"s + kPinnedTime + u"," + Wide(std::to_string(::getpid())) + u"," +
                                     Wide(std::to_string(::gettid())) + u",");
    const std::string expected = kMark + head + "\xDB\x8F\x0B\x7A"s + "," + '\0' + chinese + smiley + "\r\0\n\0"s;
    EXPECT_EQ(ReadBytes(FilePath()), expected);
}

TEST_F(LFileLoggerTest, WritesTheMarkOnlyAtPositionZero)
{
    m_logger->Log(0, u"s", u"first");
    m_logger->Log(0, u"s", u"second");
    const std::string first = Utf16Le(ExpectedLine(0, u"s", u"first") + u"\r\n");
    const std::string second = Utf16Le(ExpectedLine(0, u"s", u"second") + u"\r\n");
    EXPECT_EQ(ReadBytes(FilePath()), kMark + first + second);

    // A file emptied meanwhile gets the mark again.
    ASSERT_EQ(::truncate(FilePath().c_str(), 0), 0);
    m_logger->Log(0, u"s", u"third");
    const std::string third = Utf16Le(ExpectedLine(0, u"s", u"third") + u"\r\n");
    EXPECT_EQ(ReadBytes(FilePath()), kMark + third);

    // A file that holds anything at all gets none.
    ASSERT_EQ(::truncate(FilePath().c_str(), 1), 0);
    m_logger->Log(0, u"s", u"fourth");
    const std::string fourth = Utf16Le(ExpectedLine(0, u"s", u"fourth") + u"\r\n");
    EXPECT_EQ(ReadBytes(FilePath()), "\xFF"s + fourth);
}

TEST_F(LFileLoggerTest, JoinsTheLinesOfTheTextAsAStringListTakesThem)
{
    struct Case {
        std::u16string text;
        std::u16string stored;
    };
    const Case cases[] = {
        {u"a\r\nb\r\n\r\nc  ", u"a <CR> b <CR> c"},
        {u"one line", u"one line"},
        {u"", u""},
        {u"\r\n\n\r\n", u""},          // only line breaks
        {u"\nlead", u"lead"},          // an empty first piece is left out
        {u"a\r\r\nb", u"a\r <CR> b"},  // one CR dropped before the LF
        {u"a\rb", u"a\rb"},            // a lone CR stays
        {u"a\nb\r", u"a <CR> b\r"},    // and so does one at the very end
        {u"a  \nb", u"a   <CR> b"},    // only the last piece is trimmed
        {u"x\ny  ", u"x <CR> y"},
        {u"a\n   ", u"a"},             // a last piece of blanks is left out
        {u"t\tb\t", u"t\tb\t"},        // tabs stay
        {u"c \0 "s, u"c "},            // blanks, then NUL units
        {u"n\0\nm"s, u"n\0 <CR> m"s},  // NUL units inside stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.stored));
        const int slot = m_logger->GetRingIndex();
        m_logger->Log(0, u"s", c.text);
        EXPECT_EQ(m_logger->GetRingRecord(slot).text, c.stored);
        ASSERT_FALSE(Lines().empty());
        EXPECT_EQ(Lines().back(), ExpectedLine(0, u"s", c.stored));
    }

    // The source is never split: its line break reaches the file as it is.
    const int slot = m_logger->GetRingIndex();
    m_logger->Log(0, u"s\r\nt", u"x");
    EXPECT_EQ(m_logger->GetRingRecord(slot).source, u"s\r\nt");
    const std::string tail = Utf16Le(ExpectedLine(0, u"s\r\nt", u"x") + u"\r\n");
    const std::string bytes = ReadBytes(FilePath());
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
}

TEST_F(LFileLoggerTest, BatchedModeWritesEvery301stEntry)
{
    m_logger->SetRepeatLimit(0);  // one source logs them all
    m_logger->SetFlushEachLine(false);
    for (int i = 0; i < 300; ++i)
        m_logger->Log(0, u"batch", Wide(std::to_string(i)));
    EXPECT_FALSE(Exists(FilePath()));

    m_logger->Log(0, u"batch", u"300");
    std::vector<std::u16string> lines = Lines();
    ASSERT_EQ(lines.size(), 301u);
    for (int i = 0; i <= 300; ++i)
        EXPECT_EQ(lines[i], ExpectedLine(0, u"batch", Wide(std::to_string(i))));

    for (int i = 0; i < 5; ++i)
        m_logger->Log(0, u"batch", u"late");
    EXPECT_EQ(Lines().size(), 301u);
    // Back to one entry at a time: the next entry writes every waiting one.
    m_logger->SetFlushEachLine(true);
    m_logger->Log(0, u"batch", u"last");
    lines = Lines();
    ASSERT_EQ(lines.size(), 307u);
    EXPECT_EQ(lines[305], ExpectedLine(0, u"batch", u"late"));
    EXPECT_EQ(lines[306], ExpectedLine(0, u"batch", u"last"));
}

TEST_F(LFileLoggerTest, DeletingTheLoggerWritesTheWaitingEntries)
{
    m_logger->SetFlushEachLine(false);
    m_logger->Log(0, u"s", u"waiting");
    EXPECT_FALSE(Exists(FilePath()));
    m_logger.reset();
    EXPECT_EQ(ReadLines(FilePath()), std::vector<std::u16string>{ExpectedLine(0, u"s", u"waiting")});
}

// Each entry keeps the time it was logged at; the file is the one of the day
// the entries are written.
TEST_F(LFileLoggerTest, TheFileIsChosenByTheDateOfTheFlush)
{
    m_logger->SetFlushEachLine(false);
    SetChinaTime(2016, 1, 28, 23, 59, 59);
    m_logger->Log(0, u"s", u"before midnight");
    SetChinaTime(2016, 1, 29, 0, 0, 1);
    m_logger->SetFlushEachLine(true);
    m_logger->Log(0, u"s", u"after midnight");

    EXPECT_FALSE(Exists(FilePath()));
    const std::vector<std::u16string> lines = ReadLines(m_folder + "/test20160129.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Fields(lines[0])[1], u"2016-01-28 23:59:59");
    EXPECT_EQ(Fields(lines[1])[1], u"2016-01-29 00:00:01");
}

TEST_F(LFileLoggerTest, EntriesAreLostSilentlyWhileTheFolderIsMissing)
{
    const std::string folder = m_folder + "/missing";
    m_logger->SetLogPath(Wide(folder + "/test"));
    m_logger->Log(2, u"s", u"lost");
    m_logger->Log(2, u"s", u"lost too");
    EXPECT_FALSE(Exists(folder));  // the folder is not made for a set path

    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    m_logger->Log(0, u"s", u"kept");
    EXPECT_EQ(ReadLines(folder + "/test20160128.log"), std::vector<std::u16string>{ExpectedLine(0, u"s", u"kept")});
    RemoveFolder(folder);
}

TEST_F(LFileLoggerTest, DoesNotWriteThroughASymbolicLink)
{
    const std::string target = m_folder + "/target";
    ASSERT_EQ(::symlink(target.c_str(), FilePath().c_str()), 0);
    m_logger->Log(0, u"s", u"text");
    EXPECT_FALSE(Exists(target));
}

TEST_F(LFileLoggerTest, FreshLoggerWritesBesideTheExecutable)
{
    char executable[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", executable, sizeof executable - 1), 0);
    std::string folder = executable;
    folder.erase(folder.rfind('/'));
    const std::string name = std::string(executable).substr(folder.size() + 1);

    EXPECT_EQ(GetDefaultLogDirectory(), Wide(folder + "/Logs/"));
    LFileLogger fresh;
    EXPECT_EQ(fresh.GetLogPath(), Wide(folder + "/Logs/" + name));
    struct stat status {};
    ASSERT_EQ(::stat((folder + "/Logs").c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0022, 0u) << "the Logs folder is writable by others";
}

// The Logs folder beside an executable: made owner-only, and refused (the
// entries lost, with a note on standard error) when it is a symbolic link
// or belongs to another user.
TEST_F(LFileLoggerTest, TheLogsFolderIsTheUsersAloneOrRefused)
{
    const std::string bin = m_folder + "/bin";
    ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
    const std::string logs = bin + "/Logs";
    const std::string file = logs + "/host20160128.log";
    // Whatever the umask: under 0277 a folder made 0500 would take no file.
    for (const mode_t mask : {0000, 0277}) {
        SCOPED_TRACE(mask);
        const mode_t old = ::umask(mask);
        LFileLogger fresh(Wide(bin + "/host.exe"));
        fresh.Log(0, u"s", u"kept");
        ::umask(old);
        struct stat status {};
        ASSERT_EQ(::lstat(logs.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        EXPECT_EQ(ReadLines(file), std::vector<std::u16string>{ExpectedLine(0, u"s", u"kept")});
        RemoveFolder(logs);
    }

    // Planted by another account: a link to a folder of its own.
    const std::string planted = m_folder + "/planted";
    ASSERT_EQ(::mkdir(planted.c_str(), 0777), 0);
    ASSERT_EQ(::symlink(planted.c_str(), logs.c_str()), 0);
    {
        LFileLogger fresh(Wide(bin + "/host.exe"));
        ::testing::internal::CaptureStderr();
        fresh.Log(0, u"s", u"secret");
        fresh.Log(0, u"s", u"secret too");
        const std::string note = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(Exists(planted + "/host20160128.log"));
        EXPECT_EQ(note,
                  "Log entries lost: cannot write \"" + file + "\": the folder is a symbolic link or no folder\n");
    }
    ::unlink(logs.c_str());
    ::rmdir(planted.c_str());

    // A real folder of another user.
    ASSERT_EQ(::mkdir(logs.c_str(), 0777), 0);
    if (::chown(logs.c_str(), 65534, 65534) != 0) {
        ::rmdir(logs.c_str());
        GTEST_SKIP() << "cannot give a folder to another user here";
    }
    {
        LFileLogger fresh(Wide(bin + "/host.exe"));
        ::testing::internal::CaptureStderr();
        fresh.Log(0, u"s", u"secret");
        const std::string note = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(Exists(file));
        EXPECT_EQ(note, "Log entries lost: cannot write \"" + file + "\": the folder belongs to another user\n");
    }
    ::rmdir(logs.c_str());
    RemoveFolder(bin);
}

// A Logs folder of the user's that others may write in, as a build run under
// umask 000 left it: it is made 0700 and written to, but a day's file that
// someone else put there is never written (the note goes to standard
// error), nor is anything but a regular file, which could also hold the
// open (a FIFO with a reader).
TEST_F(LFileLoggerTest, AFolderOpenToOthersIsTightenedAndFilesPlantedInItAreRefused)
{
    ASSERT_EQ(::chmod(m_folder.c_str(), 0777), 0);
    m_logger->Log(0, u"s", u"kept");
    struct stat status {};
    ASSERT_EQ(::stat(m_folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(Lines(), std::vector<std::u16string>{ExpectedLine(0, u"s", u"kept")});
    ASSERT_EQ(::unlink(FilePath().c_str()), 0);

    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void()> plant;
        std::string why;
    };
    int reader = -1;
    const Case cases[] = {
        {"a file of another account, open to all",
         true,
         [&] {
             const int fd = ::open(FilePath().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
             ASSERT_GE(fd, 0);
             ::close(fd);
             ASSERT_EQ(::chmod(FilePath().c_str(), 0666), 0);
             ASSERT_EQ(::chown(FilePath().c_str(), 65534, 65534), 0);
         },
         "the file belongs to another user"},
        {"a FIFO with a reader",
         false,
         [&] {
             ASSERT_EQ(::mkfifo(FilePath().c_str(), 0666), 0);
             reader = ::open(FilePath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             ASSERT_GE(reader, 0);
         },
         "the file is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue;  // only root can give a file away
        ASSERT_EQ(::chmod(m_folder.c_str(), 0777), 0);
        c.plant();
        LFileLogger fresh;
        fresh.SetLogPath(Wide(m_folder + "/test"));
        ::testing::internal::CaptureStderr();
        fresh.Log(0, u"s", u"secret");
        fresh.Log(0, u"s", u"secret too");
        const std::string note = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(note, "Log entries lost: cannot write \"" + FilePath() + "\": " + c.why + "\n");
        ASSERT_EQ(::lstat(FilePath().c_str(), &status), 0);
        EXPECT_EQ(status.st_size, 0);
        if (reader >= 0) {
            char byte;
            EXPECT_EQ(::read(reader, &byte, 1), 0) << "the FIFO was written";
            ::close(reader);
            reader = -1;
        }
        ASSERT_EQ(::unlink(FilePath().c_str()), 0);
    }
}

// A source of long entries (a page looping on alert() with a long text) is
// held to its bytes a second, not only to its entries.
TEST_F(LFileLoggerTest, LongEntriesOfOneSourceAreLimitedByTheirBytes)
{
    const std::u16string text(10300, u'x');
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i)
        m_logger->Log(0, u"alert", text);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t bytes = 0;
    size_t written = 0;
    for (const std::u16string& line : Lines()) {
        if (Fields(line)[5] == text) {
            ++written;
            bytes += 2 * (line.size() + 2);
        }
    }
    const double rate = LogRepeatLimiter::kBytesPerSecond;
    // The burst, the one entry that overdraws it, and what refilled meanwhile.
    EXPECT_LE(static_cast<double>(bytes),
              rate * LogRepeatLimiter::kBurstSeconds + 2 * (text.size() + 100) + rate * seconds);
    EXPECT_GE(written, 3u);
}

// Another process holding the lock on the day's file: Log does not wait for
// it. The entries of that write are lost, told once on standard error, and
// writing goes on once the lock is free.
TEST_F(LFileLoggerTest, AFileLockedByAnotherWriterIsNotWaitedFor)
{
    m_logger->Log(0, u"s", u"before");
    std::atomic<int> stage{0};  // 1 locked, 2 release, 3 released
    std::thread holder([&] {
        // An open file description of its own, as another process has.
        const int fd = ::open(FilePath().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        stage = 1;
        // A logger that waits for the lock gets it back only after the
        // limit, and the test then sees the lock released.
        testsupport::Eventually([&] { return stage == 2; });
        ::close(fd);
        stage = 3;
    });
    while (stage == 0)
        std::this_thread::yield();
    ::testing::internal::CaptureStderr();
    m_logger->Log(2, u"s", u"lost");
    m_logger->Log(2, u"s", u"lost too");
    const std::string note = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(stage, 1) << "Log waited for the lock";
    stage = 2;
    holder.join();
    EXPECT_EQ(note, "Log entries lost: cannot write \"" + FilePath() + "\": the file is locked by another writer\n");

    m_logger->Log(0, u"s", u"after");
    EXPECT_EQ(Lines(),
              (std::vector<std::u16string>{ExpectedLine(0, u"s", u"before"), ExpectedLine(0, u"s", u"after")}));
}

// One source over the limit: a burst passes, then the budget refills at 20
// entries a second, and the rest are left out; one entry says how many, at
// most once a second and, for the last of them, when the logger goes. Other
// sources have budgets of their own. Timing only decides how the entries
// split; written and left out always add up.
TEST_F(LFileLoggerTest, RepeatedEntriesOfOneSourceAreLimited)
{
    constexpr int kFlood = 1000;
    for (int i = 0; i < kFlood; ++i) {
        m_logger->Log(0, u"alert", u"loop");
        m_logger->Log(2, u"other", Wide(std::to_string(i)));
    }
    const std::u16string leftOutHead = u"Left out ";
    const auto hasNote = [&] {
        for (const std::u16string& line : Lines()) {
            const std::vector<std::u16string> fields = Fields(line);
            if (fields[4] == u"alert" && fields[5].rfind(leftOutHead, 0) == 0)
                return true;
        }
        return false;
    };
    // Logging on, slowly, until the first note is written (after a second).
    int logged = kFlood;
    EXPECT_TRUE(testsupport::EventuallyBetween(
        hasNote,
        [&] {
            m_logger->Log(0, u"alert", u"loop");
            ++logged;
        },
        testsupport::kEventuallyLimit,
        std::chrono::milliseconds(20)));
    m_logger.reset();  // the last count is written too

    size_t written = 0;
    size_t others = 0;
    uint64_t leftOut = 0;
    for (const std::u16string& line : Lines()) {
        const std::vector<std::u16string> fields = Fields(line);
        if (fields[4] == u"other") {
            ++others;
        } else if (fields[5] == u"loop") {
            ++written;
        } else {
            const std::string text = Utf8(fields[5]);
            ASSERT_EQ(text.rfind("Left out ", 0), 0u) << text;
            EXPECT_EQ(text.substr(text.find(" entries")),
                      " entries of this source: more than 20 entries or 8192 bytes a second");
            EXPECT_EQ(fields[0], u"0");  // the kind of the entries left out
            leftOut += std::stoull(text.substr(leftOutHead.size()));
        }
    }
    EXPECT_EQ(written + leftOut, static_cast<size_t>(logged));
    EXPECT_LT(written, static_cast<size_t>(logged));
    EXPECT_GE(written, 200u);  // the burst
    EXPECT_GE(others, 200u) << "a second source has a budget of its own";
}

TEST_F(LFileLoggerTest, FilesAreNotWritableByOthers)
{
    const mode_t old = ::umask(0);
    m_logger->Log(0, u"s", u"text");
    ::umask(old);
    struct stat status {};
    ASSERT_EQ(::stat(FilePath().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A file an older build left readable by others is made owner-only.
    ASSERT_EQ(::chmod(FilePath().c_str(), 0644), 0);
    m_logger->Log(0, u"s", u"more");
    ASSERT_EQ(::stat(FilePath().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(Lines().size(), 2u);
}

}  // namespace
