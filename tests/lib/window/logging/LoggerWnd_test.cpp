// The logger window without a system window: entries reach the notify
// object at once, on the logging thread, and what it logs is not notified
// again.
#include "tests/lib/core/logging/generallogger_test_support.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/window/logging/LoggerWnd.h"
#include "tests/support/exact_text.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace logtest;

namespace {

using testsupport::Exact;

using LFileLoggerTest = LoggerFileTest;

// ---- The logger window's direct path -------------------------------------

class RecordingNotify : public LLoggerNotifyEvent {
public:
    void OnLog(const LLogRecord* record) override { records.push_back(*record); }
    std::vector<LLogRecord> records;
};

TEST_F(LFileLoggerTest, RingWrapsAfter500EntriesThroughTheDirectPath)
{
    RecordingNotify notify;
    m_logger->SetRepeatLimit(0);  // one source logs them all
    m_logger->SetLoggerWindow(0, &notify);
    ASSERT_EQ(m_logger->GetRingIndex(), 0);

    for (int i = 0; i < 499; ++i)
        m_logger->Log(i % 3, u"ring", Wide(std::to_string(i)));
    EXPECT_EQ(m_logger->GetRingIndex(), 499);
    m_logger->Log(0, u"ring", u"499");  // the last slot; the index wraps
    EXPECT_EQ(m_logger->GetRingIndex(), 0);
    EXPECT_EQ(m_logger->GetRingRecord(499).text, u"499");
    EXPECT_EQ(m_logger->GetRingRecord(0).text, u"0");

    m_logger->Log(0, u"ring", u"500");  // overwrites slot 0
    EXPECT_EQ(m_logger->GetRingIndex(), 1);
    EXPECT_EQ(m_logger->GetRingRecord(0).text, u"500");
    EXPECT_EQ(m_logger->GetRingRecord(1).text, u"1");

    // The notify object saw every entry, in order, with all its fields.
    ASSERT_EQ(notify.records.size(), 501u);
    for (int i = 0; i <= 500; ++i) {
        const LLogRecord& record = notify.records[i];
        EXPECT_EQ(record.text, Wide(std::to_string(i)));
        EXPECT_EQ(record.kind, i < 499 ? i % 3 : 0);
        EXPECT_EQ(record.source, u"ring");
        EXPECT_EQ(Exact(record.time.ToString()), kPinnedTime);
        EXPECT_EQ(record.processId, static_cast<DWORD>(::getpid()));
        EXPECT_EQ(record.threadId, static_cast<DWORD>(::gettid()));
    }
    m_logger->SetLoggerWindow(0, nullptr);
    m_logger->Log(0, u"ring", u"unseen");
    EXPECT_EQ(notify.records.size(), 501u);
    EXPECT_EQ(Lines().size(), 502u);
}

// A notify object that logs: its entries are written after the one being
// notified, take the following slots, and are not notified again (without
// the guard this recursion never ends).
class LoggingNotify : public LLoggerNotifyEvent {
public:
    explicit LoggingNotify(LFileLogger* logger) : m_logger(logger) {}
    void OnLog(const LLogRecord* record) override
    {
        ++calls;
        m_logger->Log(0, u"notify", u"saw " + record->text);
        m_logger->Log(0, u"notify", u"again " + record->text);
    }
    int calls = 0;

private:
    LFileLogger* m_logger;
};

TEST_F(LFileLoggerTest, NotifyThatLogsDoesNotRecurse)
{
    for (const bool eachLine : {true, false}) {
        SCOPED_TRACE(eachLine ? "each line" : "batched");
        RemoveFolder(m_folder);
        ASSERT_EQ(::mkdir(m_folder.c_str(), 0700), 0);
        LoggingNotify notify(m_logger.get());
        m_logger->SetLoggerWindow(0, &notify);
        m_logger->SetFlushEachLine(eachLine);
        const int slot = m_logger->GetRingIndex();

        m_logger->Log(2, u"outer", u"x");
        EXPECT_EQ(notify.calls, 1);
        EXPECT_EQ(m_logger->GetRingIndex(), slot + 3);
        EXPECT_EQ(m_logger->GetRingRecord(slot).text, u"x");

        m_logger->SetFlushEachLine(true);
        m_logger->Log(0, u"outer", u"y");
        EXPECT_EQ(notify.calls, 2);
        EXPECT_EQ(Lines(),
                  (std::vector<std::u16string>{ExpectedLine(2, u"outer", u"x"),
                                               ExpectedLine(0, u"notify", u"saw x"),
                                               ExpectedLine(0, u"notify", u"again x"),
                                               ExpectedLine(0, u"outer", u"y"),
                                               ExpectedLine(0, u"notify", u"saw y"),
                                               ExpectedLine(0, u"notify", u"again y")}));
        m_logger->SetLoggerWindow(0, nullptr);
    }
}

// A notify object that removes or replaces its own window while it is being
// called: the window stays alive until its call returns.
class DetachingNotify : public LLoggerNotifyEvent {
public:
    DetachingNotify(LFileLogger* logger, LLoggerNotifyEvent* next) : m_logger(logger), m_next(next) {}
    void OnLog(const LLogRecord*) override
    {
        ++calls;
        m_logger->SetLoggerWindow(0, m_next);
    }
    int calls = 0;

private:
    LFileLogger* m_logger;
    LLoggerNotifyEvent* m_next;
};

TEST_F(LFileLoggerTest, NotifyMayReplaceItsOwnWindow)
{
    RecordingNotify next;
    DetachingNotify replacing(m_logger.get(), &next);
    m_logger->SetLoggerWindow(0, &replacing);
    m_logger->Log(0, u"s", u"one");
    m_logger->Log(0, u"s", u"two");
    EXPECT_EQ(replacing.calls, 1);
    ASSERT_EQ(next.records.size(), 1u);
    EXPECT_EQ(next.records[0].text, u"two");

    DetachingNotify removing(m_logger.get(), nullptr);
    m_logger->SetLoggerWindow(0, &removing);
    m_logger->Log(0, u"s", u"three");
    m_logger->Log(0, u"s", u"four");
    EXPECT_EQ(removing.calls, 1);
    EXPECT_EQ(next.records.size(), 1u);
    EXPECT_EQ(Lines().size(), 4u);
}

// A posted notification runs on the window's thread outside the logger's
// Log: what its notify object logs is written at once but not posted again,
// or the window would be busy with its own entries for ever.
TEST_F(LFileLoggerTest, EntriesLoggedFromAPostedNotificationAreNotNotifiedAgain)
{
    RecordingNotify attached;
    m_logger->SetLoggerWindow(0, &attached);
    LoggingNotify logging(m_logger.get());
    LLoggerWnd posted(0, &logging);
    LLogRecord record;
    record.text = u"posted";
    posted.Enqueue(record);
    EXPECT_EQ(posted.OnLogMessage(0, 0), 0);

    EXPECT_EQ(logging.calls, 1);
    EXPECT_TRUE(attached.records.empty());
    EXPECT_EQ(Lines(),
              (std::vector<std::u16string>{ExpectedLine(0, u"notify", u"saw posted"),
                                           ExpectedLine(0, u"notify", u"again posted")}));
    m_logger->Log(0, u"s", u"outside");
    ASSERT_EQ(attached.records.size(), 1u);
    EXPECT_EQ(attached.records[0].text, u"outside");
}

// The queue behind posted notifications keeps the newest 500 copies; each
// message takes the oldest, and messages for dropped copies find none.
TEST(LLoggerWndTest, QueueKeepsTheNewestCopies)
{
    RecordingNotify notify;
    LLoggerWnd window(0, &notify);
    EXPECT_EQ(window.GetSafeHwnd(), 0u);
    LLogRecord record;
    for (int i = 0; i < 501; ++i) {
        record.text = Wide(std::to_string(i));
        window.Enqueue(record);
    }
    record.text = u"overwritten after queueing";
    for (int i = 0; i < 501; ++i)
        EXPECT_EQ(window.OnLogMessage(static_cast<WPARAM>(i % 500), 0), 0);
    ASSERT_EQ(notify.records.size(), 500u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(notify.records[i].text, Wide(std::to_string(i + 1)));

    LLoggerWnd silent(0, nullptr);
    silent.Enqueue(record);
    EXPECT_EQ(silent.OnLogMessage(0, 0), 0);
}

}  // namespace
