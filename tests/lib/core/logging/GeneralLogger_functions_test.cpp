// The free logging functions, on the process's logger.
#include "tests/lib/core/logging/generallogger_test_support.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/base/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace logtest;

namespace {

// Points the process's logger at the fixture's folder and puts the settings
// back afterwards.
class LogFunctionsTest : public LoggerFileTest {
protected:
    // Calls the base SetUp first so that m_folder exists, then saves the logger's current path
    // before aiming it at the fixture's folder, so that TearDown can restore it.
    void SetUp() override
    {
        LoggerFileTest::SetUp();
        m_savedPath = GetLogPath();
        SetLogPath(Wide(m_folder + "/test"));
    }

    // Puts the threshold back to 0 and per-line flushing back on before restoring the path, so
    // that no later test inherits a setting that one of these tests changed.
    void TearDown() override
    {
        SetLogLevel(0);
        SetLogFlushEachLine(true);
        SetLogPath(m_savedPath);
        LoggerFileTest::TearDown();
    }

    // The path GetLogPath gave before SetUp; TearDown hands it back to SetLogPath.
    std::u16string m_savedPath;
};

// The cases show that an entry is written when its level is at most the threshold: 1 at 1 is
// written, 2 at 1 is not, and -5 at -1 is.
TEST_F(LogFunctionsTest, LevelThresholdDecidesWhatLogAtLevelWrites)
{
    struct Case {
        int level;
        int threshold;
        bool written;
    };
    const Case cases[] = {
        {0, 0, true},
        {1, 0, false},
        {-1, 0, true},
        {1, 1, true},
        {2, 1, false},
        {3, 3, true},
        {2, -1, false},
        {-5, -1, true},
        {3, 2, false},
    };
    // Counts every written case so far, because all the cases append to the same day's file.
    size_t expectedLines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " at threshold " + std::to_string(c.threshold));
        SetLogLevel(c.threshold);
        EXPECT_EQ(IsLogLevelEnabled(c.level), c.written);
        LogAtLevel(c.level, 2, u"level", Wide(std::to_string(c.level)));
        if (c.written)
            ++expectedLines;
        // The file only appears with a written entry, so a missing file counts as no lines.
        const std::vector<std::u16string> lines = Exists(FilePath()) ? Lines() : std::vector<std::u16string>{};
        ASSERT_EQ(lines.size(), expectedLines);
        if (c.written) {
            EXPECT_EQ(lines.back(), ExpectedLine(2, u"level", Wide(std::to_string(c.level))));
        }
    }
    // Plain Log is written whatever the threshold.
    SetLogLevel(-100);
    // Log takes no threshold check, so level 0 is written even at -100.
    Log(0, u"plain", u"always");
    EXPECT_EQ(Lines().back(), ExpectedLine(0, u"plain", u"always"));
}

// The expected texts show that the file name is cut after the last '/' or '\', in any mix of the
// two, and followed by ':', the line (even a negative one) and a blank. An empty or null name
// leaves only the message.
TEST_F(LogFunctionsTest, LogExceptionNamesTheSourceFileWithoutItsFolders)
{
    struct Case {
        const char* file;
        int line;
        std::u16string text;
    };
    const Case cases[] = {
        {"", 12, u"boom"},
        {nullptr, 12, u"boom"},
        {"/home/build/src/lib/core/Stream.cpp", 42, u"Stream.cpp:42 boom"},
        {"C:\\src\\core\\Stream.cpp", 42, u"Stream.cpp:42 boom"},
        {"dir\\sub/Mixed.cpp", -7, u"Mixed.cpp:-7 boom"},
        {"Bare.cpp", 0, u"Bare.cpp:0 boom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        LogException(LException("boom"), c.file, c.line);
        EXPECT_EQ(Lines().back(), ExpectedLine(2, u"Exception", c.text));
    }

    // Takes the number of the LOG_EXCEPTION line, which the macro records as its own position.
    const int line = __LINE__ + 1;
    LOG_EXCEPTION(std::runtime_error("first\r\nsecond "));
    // The message's CRLF becomes " <CR> " and its trailing blank is trimmed, the same line rule
    // the logger applies to any text.
    EXPECT_EQ(Lines().back(),
              ExpectedLine(2,
                           u"Exception",
                           u"GeneralLogger_functions_test.cpp:" + Wide(std::to_string(line)) + u" first <CR> second"));

    // The text is narrow GB18030.
    LogException(LException("\xD6\xD0\xCE\xC4"), "", 0);
    EXPECT_EQ(Lines().back(), ExpectedLine(2, u"Exception", u"中文"));
}

// Any path with a separator, forward or back, is kept exactly as given. A bare stem is put after
// the default folder, and an empty path yields the folder alone.
TEST_F(LogFunctionsTest, SetLogPathTakesPathsAsTheyStandAndPlacesBareStems)
{
    const std::u16string folder = GetDefaultLogDirectory();
    struct Case {
        std::u16string path;
        std::u16string prefix;
    };
    const Case cases[] = {
        {u"/var/tmp/host", u"/var/tmp/host"},
        {u"relative/host", u"relative/host"},
        {u"C:\\Logs\\host", u"C:\\Logs\\host"},
        {u"/opt/app\\Logs\\host", u"/opt/app\\Logs\\host"},
        {u"/var/tmp/", u"/var/tmp/"},
        {u"host", folder + u"host"},
        {u"", folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.path));
        SetLogPath(c.path);
        EXPECT_EQ(GetLogPath(), c.prefix);
    }
}

TEST_F(LogFunctionsTest, BareStemWritesIntoTheExecutablesLogsFolder)
{
    const std::string folder = Utf8(GetDefaultLogDirectory());
    ::mkdir(folder.c_str(), 0755);  // the logger makes it when it starts
    // The day part is the date the fixture's clock is set to. The file is unlinked first so that a
    // leftover from an earlier run adds no lines.
    const std::string file = folder + "lhost_logger_stem20160128.log";
    ::unlink(file.c_str());

    SetLogPath(u"lhost_logger_stem");
    Log(0, u"stem", u"written");
    EXPECT_EQ(ReadLines(file), std::vector<std::u16string>{ExpectedLine(0, u"stem", u"written")});
    ::unlink(file.c_str());
}

// Entries that still wait in batched mode are written when the process exits.
TEST_F(LogFunctionsTest, PendingEntriesAreWrittenAtExit)
{
    // The child exits with code 3 if the file already exists before exit, so code 0 together with
    // two lines afterwards shows that they were written only by the exit.
    EXPECT_EXIT(
        {
            SetLogFlushEachLine(false);
            Log(0, u"exit", u"one");
            Log(2, u"exit", u"two");
            std::exit(Exists(FilePath()) ? 3 : 0);
        },
        ::testing::ExitedWithCode(0),
        "");
    // The child's thread id is its own; compare the rest.
    const std::vector<std::u16string> lines = Lines();
    // Field 0 is the kind, 4 the source and 5 the text. Field 3, the thread id, is skipped.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Fields(lines[0])[4] + u"," + Fields(lines[0])[5], u"exit,one");
    EXPECT_EQ(Fields(lines[1])[0] + u"," + Fields(lines[1])[5], u"2,two");
}

// The first use of the process's logger from several threads at once, in a
// fresh process (a death-test child that starts the binary again, where no
// test has made the logger yet): they all get one logger, whose ring holds
// every thread's entry.
TEST(LoggerInstanceThreadTest, FirstUseFromManyThreadsMakesOneLogger)
{
    // The threadsafe style starts the binary again for the child, so the logger is really made
    // there for the first time.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            constexpr int kThreads = 8;
            LFileLogger* seen[kThreads] = {};
            std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < kThreads; ++i)
                threads.emplace_back([&seen, &ready, i] {
                    // Each thread waits here until all eight have started, so that their
                    // GetInstance calls overlap.
                    ++ready;
                    while (ready < kThreads) {}
                    seen[i] = LFileLogger::GetInstance();
                    // Batched mode keeps the entries in the ring, where the check below finds
                    // them.
                    seen[i]->SetFlushEachLine(false);  // nothing reaches the file
                    seen[i]->Log(0, u"first use", Wide(std::to_string(i)));
                });
            for (std::thread& thread : threads)
                thread.join();
            LFileLogger* logger = LFileLogger::GetInstance();
            int wrong = 0;
            for (LFileLogger* one : seen)
                wrong += one != logger;
            std::set<std::u16string> texts;
            for (int slot = 0; slot < logger->GetRingIndex(); ++slot) {
                // Each thread logged its own index as text, so eight distinct texts mean that no
                // entry was lost.
                const LLogRecord record = logger->GetRingRecord(slot);
                if (record.source == u"first use")
                    texts.insert(record.text);
            }
            std::_Exit(wrong == 0 && texts.size() == kThreads ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "");
}

}  // namespace
