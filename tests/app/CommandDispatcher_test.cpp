/*
 * Tests for CCommandDispatcher that feed JSON text through OnProcString and observe the effects
 * through fakes. A factory and its host windows write each call as one line to a shared journal, a
 * sender collects outgoing texts, and a fake clock drives a CWatchdog. The fixture's members are
 * wired by reference in declaration order. The log level is set per test and read back through
 * DocumentTest's m_log. By the log sources the tests check, 200 is init, 201 open, 202 close, 203
 * load a URL, 204 run script, and 205 is the heartbeat.
 */
#include "app/CommandDispatcher.h"

#include "app/Watchdog.h"
#include "lib/core/logging/GeneralLogger.h"
#include "tests/lib/core/json/json_document_support.h"
#include "tests/support/wide_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using jsontest::DocumentTest;

// Time moves only when Advance is called, so whether the watchdog has expired depends only on what
// the test does.
class FakeClock : public CMonotonicClock {
public:
    std::chrono::nanoseconds Now() const override { return m_now; }
    void Advance(std::chrono::seconds span) { m_now += span; }

private:
    std::chrono::nanoseconds m_now{std::chrono::seconds(1000)};
};

using testsupport::Wide;

// Every call on the fakes, in order, as one line each.
using Journal = std::vector<std::u16string>;

// Writes one journal line for each load, script and deletion. A URL of "throw" throws before
// anything is written, so a failed load leaves no line.
class FakeHostWindow : public CHostWindow {
public:
    FakeHostWindow(Journal& journal, std::u16string id) : m_journal(journal), m_id(std::move(id)) {}
    ~FakeHostWindow() override { m_journal.push_back(u"delete " + m_id); }
    void LoadURL(const std::u16string& url) override
    {
        if (url == u"throw") {
            throw std::runtime_error("load failed");
        }
        m_journal.push_back(u"load " + m_id + u" " + url);
    }
    void ExecuteJS(const std::u16string& code) override { m_journal.push_back(u"js " + m_id + u" " + code); }

private:
    Journal& m_journal;
    std::u16string m_id;
};

// Journals every create before it decides the outcome. The id "throw" throws and "none" returns
// nullptr, so both show up in the journal even though neither leaves a window listed.
class FakeFactory : public CHostWindowFactory {
public:
    explicit FakeFactory(Journal& journal) : m_journal(journal) {}
    std::unique_ptr<CHostWindow> Create(HWND parent, const std::u16string& objectId) override
    {
        m_journal.push_back(u"create " + objectId + u" " + Wide(std::to_string(parent)));
        if (objectId == u"throw") {
            throw std::runtime_error("no window");
        }
        if (objectId == u"none") {
            return nullptr;
        }
        return std::make_unique<FakeHostWindow>(m_journal, objectId);
    }

private:
    Journal& m_journal;
};

class FakeSender : public CCommandSender {
public:
    void SendString(const std::u16string& text) override { sent.push_back(text); }
    std::vector<std::u16string> sent;
};

class CommandDispatcherTest : public DocumentTest {
protected:
    // Resets the level to 0, so a test that raised it does not change what later tests log.
    void TearDown() override
    {
        SetLogLevel(0);
        DocumentTest::TearDown();
    }

    // Sends each text, then returns the journal so far and clears it.
    Journal Run(std::initializer_list<std::u16string> texts)
    {
        for (const std::u16string& text : texts) {
            m_dispatcher.OnProcString(text);
        }
        Journal taken;
        taken.swap(m_journal);
        return taken;
    }

    // Every init answer carries this id, whatever processid the request itself contains.
    static constexpr DWORD kProcessId = 4242;

    Journal m_journal;
    FakeFactory m_factory{m_journal};
    FakeSender m_sender;
    FakeClock m_clock;
    CWatchdog m_watchdog{m_clock};
    // Declared last, so it is destroyed first. The host windows it deletes as it goes can still
    // write to the journal and use the factory, both of which outlive it.
    CCommandDispatcher m_dispatcher{m_factory, m_sender, m_watchdog, kProcessId};
};

TEST_F(CommandDispatcherTest, OnlyTheFirstInitRequestIsAnswered)
{
    SetLogLevel(1);
    // The third request gives its command as the string "200", which still reads as init, so it
    // too goes unanswered. The answer carries kProcessId, not the request's processid of 1.
    Run({u"{\"command\":200}", u"{\"command\":200}", u"{\"command\":\"200\",\"processid\":1}"});
    ASSERT_EQ(m_sender.sent.size(), 1u);
    EXPECT_EQ(m_sender.sent[0], u"{\"command\":200,\"processid\":4242}");
    EXPECT_TRUE(m_dispatcher.IsInitAnswered());
    // Only the answered one is logged.
    std::vector<LLogRecord> entries = m_log.Take();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].source, u"comCefProcessInit");
    EXPECT_EQ(entries[0].text, u"{\"command\":200}");
}

TEST_F(CommandDispatcherTest, StartAnnouncementLeavesTheInitRequestToBeAnswered)
{
    // Sends the same text the init answer uses but does not count as answering, so the request
    // that follows still gets its own copy: two identical texts.
    m_dispatcher.SendProcessInit();
    EXPECT_FALSE(m_dispatcher.IsInitAnswered());
    Run({u"{\"command\":200}"});
    const std::vector<std::u16string> expected(2, u"{\"command\":200,\"processid\":4242}");
    EXPECT_EQ(m_sender.sent, expected);
}

// Checks that the number is printed in plain decimal with no spaces, across cases from 0 up to
// 2147483647.
TEST(CommandDispatcherTextTest, ProcessInitTextIsCompact)
{
    const struct {
        DWORD pid;
        const char16_t* text;
    } cases[] = {
        {0, u"{\"command\":200,\"processid\":0}"},
        {1, u"{\"command\":200,\"processid\":1}"},
        {4194304, u"{\"command\":200,\"processid\":4194304}"},
        {2147483647, u"{\"command\":200,\"processid\":2147483647}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CCommandDispatcher::ProcessInitText(c.pid), c.text) << c.pid;
    }
}

// How "command" is read decides whether a message is a heartbeat.
TEST_F(CommandDispatcherTest, HeartbeatIsReadWithoutRegardToKeyCaseOrNumberForm)
{
    const struct {
        const char16_t* text;
        bool heartbeat;
    } cases[] = {
        {u"{\"command\":205}", true},
        {u"{\"COMMAND\":\"205\"}", true},
        {u"{\"Command\":205,\"objectid\":\"x\"}", true},
        {u"{\"command\":205.9}", true},
        {u"{\"command\":205,\"command\":200}", true},
        {u"{\"command\":200,\"command\":205}", false},
        {u"{\"command\":206}", false},
        {u"{\"command\":0}", false},
        {u"{\"command\":true}", false},
        {u"{\"cmd\":205}", false},
        {u"[205]", false},
        {u"205", false},
        {u"", false},
        {u"not json", false},
    };
    for (const auto& c : cases) {
        // After a 5 s advance the watchdog must already have expired, so any case that leaves it
        // unexpired must have stamped it. Stamp at the end of each round restarts it for the next
        // case.
        m_clock.Advance(std::chrono::seconds(5));
        ASSERT_TRUE(m_watchdog.IsExpired());
        Run({c.text});
        EXPECT_EQ(!m_watchdog.IsExpired(), c.heartbeat) << LStringW(c.text).ToUTF8();
        m_watchdog.Stamp();
    }
    EXPECT_TRUE(m_journal.empty());
}

TEST_F(CommandDispatcherTest, HeartbeatIsNotLogged)
{
    SetLogLevel(3);
    // Even at level 3 a heartbeat writes nothing, and extra objectid and url fields do not turn it
    // into another command.
    Run({u"{\"command\":205}", u"{\"command\":205,\"objectid\":\"a\",\"url\":\"u\"}"});
    EXPECT_TRUE(m_log.Take().empty());
    EXPECT_TRUE(m_sender.sent.empty());
}

TEST_F(CommandDispatcherTest, NumericAndTextObjectIdsNameTheSameHostWindow)
{
    // The number 7 and the text "7" name the same window. After the close, the last load finds
    // nothing, so it adds no line.
    const Journal journal = Run({
        u"{\"command\":201,\"objectid\":7,\"HWND\":1234}",
        u"{\"command\":203,\"objectid\":\"7\",\"url\":\"http://127.0.0.1/a\"}",
        u"{\"command\":204,\"objectid\":7,\"jsCode\":\"go()\"}",
        u"{\"command\":202,\"objectid\":\"7\"}",
        u"{\"command\":203,\"objectid\":7,\"url\":\"http://127.0.0.1/b\"}",
    });
    const Journal expected = {u"create 7 1234", u"load 7 http://127.0.0.1/a", u"js 7 go()", u"delete 7"};
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(m_dispatcher.GetHostWindowCount(), 0u);
}

TEST_F(CommandDispatcherTest, ParentIsTheLowThirtyTwoBitsOfHwnd)
{
    const struct {
        const char16_t* hwnd;
        const char16_t* parent;
    } cases[] = {
        {u"1234", u"1234"},
        {u"\"1234\"", u"1234"},
        {u"4294968530", u"1234"},  // 2^32 + 1234
        {u"4294967295", u"4294967295"},
        {u"-1", u"4294967295"},
        {u"0", u"0"},
        {u"null", u"0"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::u16string id = Wide(std::to_string(n++));
        const Journal journal =
            Run({u"{\"command\":201,\"objectid\":\"" + id + u"\",\"HWND\":" + std::u16string(c.hwnd) + u"}"});
        EXPECT_EQ(journal, Journal{u"create " + id + u" " + c.parent}) << LStringW(c.hwnd).ToUTF8();
    }
    const Journal journal = Run({u"{\"command\":201,\"objectid\":\"x\"}"});
    EXPECT_EQ(journal, Journal{u"create x 0"});
    // Eight windows: the ids "0" to "6" from the seven cases, plus "x".
    EXPECT_EQ(m_dispatcher.GetHostWindowCount(), 8u);
}

TEST_F(CommandDispatcherTest, SecondOpenOfAListedIdKeepsTheListedWindow)
{
    Run({u"{\"command\":201,\"objectid\":\"A1\",\"HWND\":10}"});
    m_log.Take();
    // The second open names a new parent (20) but creates nothing. It writes one kind-2 entry
    // naming the quoted id, and the load reaches the window made first.
    const Journal journal = Run({
        u"{\"command\":201,\"objectid\":\"A1\",\"HWND\":20}",
        u"{\"command\":203,\"objectid\":\"A1\",\"url\":\"u\"}",
    });
    EXPECT_EQ(journal, Journal{u"load A1 u"});
    const std::vector<LLogRecord> entries = m_log.Take();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, 2);
    EXPECT_EQ(entries[0].source, u"comCefProcessOpen");
    EXPECT_NE(entries[0].text.find(u"\"A1\""), std::u16string::npos);
    EXPECT_EQ(m_dispatcher.GetHostWindowCount(), 1u);
}

TEST_F(CommandDispatcherTest, IdsAreComparedWithCase)
{
    const Journal journal = Run({
        u"{\"command\":201,\"objectid\":\"A1\",\"HWND\":1}",
        u"{\"command\":201,\"objectid\":\"a1\",\"HWND\":2}",
        u"{\"command\":202,\"objectid\":\"A1\"}",
        u"{\"command\":204,\"objectid\":\"a1\",\"jsCode\":\"x\"}",
        u"{\"command\":204,\"objectid\":\"A1\",\"jsCode\":\"y\"}",
    });
    // "A1" and "a1" are two windows. Closing "A1" leaves "a1" able to run script, and the script
    // sent to the closed "A1" finds nothing.
    const Journal expected = {u"create A1 1", u"create a1 2", u"delete A1", u"js a1 x"};
    EXPECT_EQ(journal, expected);
}

TEST_F(CommandDispatcherTest, MissingObjectIdIsTheEmptyId)
{
    const Journal journal = Run({
        u"{\"command\":201,\"HWND\":5}",
        u"{\"command\":203,\"objectid\":\"\",\"url\":\"u\"}",
        u"{\"command\":204}",
        u"{\"command\":202}",
    });
    // The journal's double space is the empty id between the verb and the parent or argument.
    const Journal expected = {u"create  5", u"load  u", u"js  ", u"delete "};
    EXPECT_EQ(journal, expected);
}

// Commands for ids without a host window reach nothing and, with level 1 on,
// write only their own diagnostic entry.
TEST_F(CommandDispatcherTest, UnlistedIdsDoNothingBeyondTheCommandEntry)
{
    SetLogLevel(1);
    const struct {
        const char16_t* text;
        const char16_t* source;
    } cases[] = {
        {u"{\"command\":202,\"objectid\":\"nobody\"}", u"comCefProcessClose"},
        {u"{\"command\":203,\"objectid\":\"nobody\",\"url\":\"u\"}", u"comCefOpenURL"},
        {u"{\"command\":204,\"objectid\":\"nobody\",\"jsCode\":\"c\"}", u"comCefExecuteJS"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Run({c.text}).empty());
        const std::vector<LLogRecord> entries = m_log.Take();
        ASSERT_EQ(entries.size(), 1u) << LStringW(c.text).ToUTF8();
        EXPECT_EQ(entries[0].kind, 0);
        EXPECT_EQ(entries[0].source, c.source);
        EXPECT_EQ(entries[0].text, c.text);
    }
    EXPECT_TRUE(m_sender.sent.empty());
}

TEST_F(CommandDispatcherTest, CommandEntriesNeedLevelOne)
{
    // Only the command texts are compared, so a URL such as one with a token query is logged
    // exactly as received.
    const std::u16string texts[] = {
        u"{\"command\":200}",
        u"{\"command\":201,\"objectid\":\"a\",\"HWND\":1}",
        u"{\"command\":203,\"objectid\":\"a\",\"url\":\"http://h/?token=1\"}",
        u"{\"command\":204,\"objectid\":\"a\",\"jsCode\":\"f()\"}",
        u"{\"command\":202,\"objectid\":\"a\"}",
    };
    const char16_t* sources[] = {
        u"comCefProcessInit", u"comCefProcessOpen", u"comCefOpenURL", u"comCefExecuteJS", u"comCefProcessClose"};
    for (const std::u16string& text : texts) {
        Run({text});
    }
    EXPECT_TRUE(m_log.Take().empty());

    // A fresh dispatcher is needed because m_dispatcher has already answered init, and only the
    // request that gets answered is logged. This one yields all five entries, one per command,
    // with kind 0 and the full text.
    CCommandDispatcher second(m_factory, m_sender, m_watchdog, kProcessId);
    SetLogLevel(1);
    for (const std::u16string& text : texts) {
        second.OnProcString(text);
    }
    const std::vector<LLogRecord> entries = m_log.Take();
    ASSERT_EQ(entries.size(), 5u);
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].kind, 0);
        EXPECT_EQ(entries[i].source, sources[i]);
        EXPECT_EQ(entries[i].text, texts[i]);
    }
}

TEST_F(CommandDispatcherTest, TextThatIsNotJsonGivesOneParserEntryAndNothingElse)
{
    SetLogLevel(1);
    // The unquoted key in "{command:205}" is not JSON, so it does not stamp the watchdog even
    // though it names 205.
    const char16_t* texts[] = {u"hello", u"{\"command\":201,\"objectid\":\"a\"", u"{command:205}"};
    for (const char16_t* text : texts) {
        m_clock.Advance(std::chrono::seconds(5));
        EXPECT_TRUE(Run({text}).empty());
        const std::vector<LLogRecord> entries = m_log.Take();
        ASSERT_EQ(entries.size(), 1u) << LStringW(text).ToUTF8();
        EXPECT_EQ(entries[0].text.rfind(u"Error before:", 0), 0u) << LStringW(entries[0].text).ToUTF8();
        EXPECT_TRUE(m_watchdog.IsExpired());
        m_watchdog.Stamp();
    }
    EXPECT_TRUE(m_sender.sent.empty());
    EXPECT_FALSE(m_dispatcher.IsInitAnswered());
}

// The list is in UTF-16 code-unit order: a character outside the basic
// plane (a surrogate pair, D83D DE00) comes before U+FF21, unlike in
// code-point order.
TEST_F(CommandDispatcherTest, HostWindowsAreDeletedInAscendingIdOrder)
{
    // Ids are compared as strings, so "10" sorts before "9". The surrogate pair's first unit,
    // D83D, is below FF21, which puts U+1F600 before U+FF21.
    const std::u16string ids[] = {u"b", u"a", u"\uFF21", u"\U0001F600", u"c", u"", u"9", u"10"};
    for (const std::u16string& id : ids) {
        Run({u"{\"command\":201,\"objectid\":\"" + id + u"\",\"HWND\":1}"});
    }
    m_dispatcher.DeleteAllHostWindows();
    const Journal expected = {u"delete ",
                              u"delete 10",
                              u"delete 9",
                              u"delete a",
                              u"delete b",
                              u"delete c",
                              u"delete \U0001F600",
                              u"delete \uFF21"};
    EXPECT_EQ(Run({}), expected);
    EXPECT_EQ(m_dispatcher.GetHostWindowCount(), 0u);
    // With the list already empty, a second call deletes nothing.
    m_dispatcher.DeleteAllHostWindows();
    EXPECT_TRUE(Run({}).empty());
}

TEST_F(CommandDispatcherTest, DestructorDeletesWhatIsStillListed)
{
    {
        CCommandDispatcher dispatcher(m_factory, m_sender, m_watchdog, kProcessId);
        dispatcher.OnProcString(u"{\"command\":201,\"objectid\":\"z\",\"HWND\":1}");
        dispatcher.OnProcString(u"{\"command\":201,\"objectid\":\"y\",\"HWND\":1}");
    }
    // Deletion runs in ascending id order, y before z, even though z was created first.
    const Journal expected = {u"create z 1", u"create y 1", u"delete y", u"delete z"};
    EXPECT_EQ(Run({}), expected);
}

TEST_F(CommandDispatcherTest, ClosedIdCanBeOpenedAgain)
{
    const Journal journal = Run({
        u"{\"command\":201,\"objectid\":\"a\",\"HWND\":1}",
        u"{\"command\":202,\"objectid\":\"a\"}",
        u"{\"command\":202,\"objectid\":\"a\"}",
        u"{\"command\":201,\"objectid\":\"a\",\"HWND\":2}",
    });
    const Journal expected = {u"create a 1", u"delete a", u"create a 2"};
    EXPECT_EQ(journal, expected);
    EXPECT_NE(m_dispatcher.FindHostWindow(u"a"), nullptr);
}

TEST_F(CommandDispatcherTest, FailuresOfHostWindowsAreLoggedAndListNothing)
{
    const Journal journal = Run({
        u"{\"command\":201,\"objectid\":\"throw\",\"HWND\":1}",
        u"{\"command\":201,\"objectid\":\"none\",\"HWND\":1}",
        u"{\"command\":201,\"objectid\":\"ok\",\"HWND\":1}",
        u"{\"command\":203,\"objectid\":\"ok\",\"url\":\"throw\"}",
        u"{\"command\":204,\"objectid\":\"ok\",\"jsCode\":\"after\"}",
    });
    // The exception from create is logged with source "Exception", and the nullptr from "none" is
    // dropped without an entry, which makes two entries in all. The window whose load threw stays
    // listed and still runs script.
    const Journal expected = {u"create throw 1", u"create none 1", u"create ok 1", u"js ok after"};
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(m_dispatcher.GetHostWindowCount(), 1u);
    const std::vector<LLogRecord> entries = m_log.Take();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].source, u"Exception");
    EXPECT_NE(entries[0].text.find(u"no window"), std::u16string::npos);
    EXPECT_NE(entries[1].text.find(u"load failed"), std::u16string::npos);
}

}  // namespace
