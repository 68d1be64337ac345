// The logger under several logging threads.
#include "tests/lib/core/logging/generallogger_test_support.h"

#include "lib/core/logging/GeneralLogger.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace logtest;

namespace {

using LFileLoggerThreadTest = LoggerFileTest;

// The file must end up with kThreads * kEntries worker lines plus the one "end" line, so 8 * 2000
// + 1 = 16001.
constexpr int kThreads = 8;
constexpr int kEntries = 2000;

// Every line is whole and well-formed, and each thread's entries appear
// exactly once, in the order it logged them.
TEST_F(LFileLoggerThreadTest, LinesOfManyThreadsStayWholeAndInOrder)
{
    // The same check runs twice, once flushing each line and once batched, so both write paths
    // face eight concurrent writers.
    for (const bool eachLine : {true, false}) {
        SCOPED_TRACE(eachLine ? "each line" : "batched");
        // The folder is remade at each pass so the second pass reads only its own 16001 lines.
        RemoveFolder(m_folder);
        ASSERT_EQ(::mkdir(m_folder.c_str(), 0700), 0);
        m_logger->SetFlushEachLine(eachLine);
        m_logger->SetRepeatLimit(0);  // every thread logs as one source

        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([this, t] {
                for (int i = 0; i < kEntries; ++i)
                    m_logger->Log(t % 3, u"worker", Wide(std::to_string(t) + " " + std::to_string(i)));
            });
        for (std::thread& thread : threads)
            thread.join();
        // The "end" entry is logged after every join with per-line flushing back on, so it must be
        // the last line read.
        m_logger->SetFlushEachLine(true);
        m_logger->Log(0, u"main", u"end");

        const std::vector<std::u16string> lines = Lines();
        ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEntries + 1));
        EXPECT_EQ(lines.back(), ExpectedLine(0, u"main", u"end"));

        const std::u16string pid = Wide(std::to_string(::getpid()));
        std::map<std::u16string, std::pair<int, int>> byThread;  // tid -> thread number, entries seen
        // The bound n + 1 < size leaves out the final "end" line, which is checked above.
        for (size_t n = 0; n + 1 < lines.size(); ++n) {
            const std::vector<std::u16string> fields = Fields(lines[n]);
            ASSERT_EQ(fields.size(), 6u) << "line " << n;
            ASSERT_EQ(fields[1], kPinnedTime);
            ASSERT_EQ(fields[2], pid);
            ASSERT_EQ(fields[4], u"worker");
            const std::string text = Utf8(fields[5]);
            const size_t blank = text.find(' ');
            ASSERT_NE(blank, std::string::npos) << text;
            const int thread = std::stoi(text.substr(0, blank));
            const int entry = std::stoi(text.substr(blank + 1));
            // The kind field must be the writer's thread number mod 3; for example, thread 7 logs
            // kind 1.
            ASSERT_EQ(fields[0], Wide(std::to_string(thread % 3)));
            // The first line from a thread id stores its thread number with a count of 0. Each
            // later line must carry the next entry number, so thread 5's third line reads "5 2".
            auto [it, added] = byThread.try_emplace(fields[3], thread, 0);
            ASSERT_EQ(it->second.first, thread) << "one thread id for two threads";
            ASSERT_EQ(entry, it->second.second) << "thread " << thread << " out of order";
            ++it->second.second;
        }
        // There must be exactly eight distinct thread ids, and each must have all 2000 entries.
        ASSERT_EQ(byThread.size(), static_cast<size_t>(kThreads));
        for (const auto& [tid, seen] : byThread)
            EXPECT_EQ(seen.second, kEntries) << "thread " << seen.first;
    }
}

}  // namespace
