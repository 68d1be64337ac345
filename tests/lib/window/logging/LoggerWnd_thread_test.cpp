// The logger window under several logging threads.
#include "tests/lib/core/logging/generallogger_test_support.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/window/logging/LoggerWnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace logtest;

namespace {

using LFileLoggerThreadTest = LoggerFileTest;

// Records the texts of the entries it is shown.
class RecordingNotify : public LLoggerNotifyEvent {
public:
    void OnLog(const LLogRecord* record) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        texts.push_back(record->text);
    }
    std::vector<std::u16string> Texts()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return texts;
    }

private:
    std::mutex m_lock;
    std::vector<std::u16string> texts;
};

// Windows replaced and removed while other threads log: the window pointer
// is read and swapped under the lock, so every entry is shown to at most one
// window, once, no entry reaches a deleted window (the address sanitizer
// sees that), and afterwards the current window is shown the next entry.
TEST_F(LFileLoggerThreadTest, LoggerWindowCanBeSwappedWhileThreadsLog)
{
    m_logger->SetRepeatLimit(0);
    RecordingNotify first;
    RecordingNotify second;
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        for (int round = 0; !done; ++round) {
            LLoggerNotifyEvent* const choice[] = {&first, &second, nullptr};
            m_logger->SetLoggerWindow(0, choice[round % 3]);
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 500; ++i)
                m_logger->Log(0, u"worker", Wide(std::to_string(t) + " " + std::to_string(i)));
        });
    for (std::thread& thread : threads)
        thread.join();
    done = true;
    swapper.join();

    std::set<std::u16string> shown;
    for (RecordingNotify* notify : {&first, &second}) {
        for (const std::u16string& text : notify->Texts())
            EXPECT_TRUE(shown.insert(text).second) << Utf8(text) << " was shown twice";
    }
    EXPECT_EQ(Lines().size(), 2000u);

    m_logger->SetLoggerWindow(0, &second);
    m_logger->Log(0, u"main", u"after the swaps");
    ASSERT_FALSE(second.Texts().empty());
    EXPECT_EQ(second.Texts().back(), u"after the swaps");
    m_logger->SetLoggerWindow(0, nullptr);
}

}  // namespace
