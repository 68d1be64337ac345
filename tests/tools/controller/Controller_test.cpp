// The controller's run against a stand-in browser host on the same thread:
// the stand-in's receiver is served by the controller's own message loop.
#include "tools/controller/Controller.h"
#include "tests/support/wide_text.h"

#include "platform/win32/files/RuntimeDirectory.h"

#include "lib/core/json/LJSON.h"
#include "lib/base/text/LString.h"
#include "platform/afx/AfxWnd.h"
#include "platform/win32/files/RuntimeDirectory.h"
#include "tools/controller/ControllerProtocol.h"
#include "tools/controller/InputReader.h"

#include "tests/tools/controller/controller_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using testsupport::Utf8;

// Receives what the controller sends, as the browser host would, and can
// answer through the controller's endpoint.
class FakeHost : public LProcCommunNotifyEvent {
public:
    // The receiver listens on kSendEndpoint, where the controller sends, and the sender writes to
    // kReceiveEndpoint, where the controller listens. The receiver is tied to a hidden window, so
    // messages arrive through this thread's queue. If the window cannot be made, both stay null
    // and ok() is false.
    FakeHost()
    {
        if (!m_main.CreateEx(0, nullptr, u"fake host", WS_OVERLAPPED, 0, 0, 10, 10, 0, nullptr))
            return;
        m_receiver = std::make_unique<LProcCommunIncept>(controller::kSendEndpoint, this, m_main.GetSafeHwnd());
        m_sender = std::make_unique<LProcCommunSend>(controller::kReceiveEndpoint);
    }

    // Send dereferences m_sender, so call it only when ok() holds.
    bool ok() const { return m_receiver != nullptr; }
    void Send(const std::u16string& text) { m_sender->SendString(text); }

    // Every message but the heartbeat, in arrival order.
    std::vector<std::string> commands;
    // Arrival time of each heartbeat, used to check their spacing and when they stop.
    std::vector<Clock::time_point> heartbeats;
    // Called for every message but the heartbeat.
    std::function<void(LJSON&)> onCommand;

protected:
    // Runs on this thread whenever the controller's loop or Finish dispatches messages. A
    // heartbeat is recognised by its command number and only timestamped. Other messages are
    // stored as UTF-8 and then passed to onCommand, so a handler can answer at once through Send.
    void OnProcString(int, std::u16string text) override
    {
        LJSON message;
        message.Load(text);
        if (message.Find("command")->AsInt() == controller::kHeartbeat) {
            heartbeats.push_back(Clock::now());
            return;
        }
        commands.push_back(Utf8(text));
        if (onCommand)
            onCommand(message);
    }

private:
    // Hidden window whose handle the receiver uses. Members are destroyed in reverse order, so
    // m_receiver and m_sender go before this window does.
    CWnd m_main;
    std::unique_ptr<LProcCommunIncept> m_receiver;
    std::unique_ptr<LProcCommunSend> m_sender;
};

class ControllerTest : public testing::Test {
protected:
    // The controller makes windows, so every test fails without a display. The default hostPath
    // points into the empty scratch folder, so no real host can start. Output and note lines are
    // collected for the checks.
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            FAIL() << "These tests need an X display: start Xvfb and set DISPLAY";
        ASSERT_TRUE(m_scratch.ok());
        m_folder = m_scratch.path();
        m_options.hostPath = m_folder + "/no-host";
        m_options.output = [this](const std::string& line) { m_output.push_back(line); };
        m_options.note = [this](const std::string& line) { m_notes.push_back(line); };
    }
    // Builds a fresh controller for each call, so options changed between runs take effect, and
    // queues every line before running. Closing the input lets the run end after the last line;
    // with close=false only something else, such as a window close, can end it.
    int Run(const std::vector<std::string>& lines, bool close = true)
    {
        m_controller = std::make_unique<CController>(m_options);
        for (const std::string& line : lines)
            m_controller->Input().Push(line);
        if (close)
            m_controller->Input().Close();
        return Finish(m_controller->Run());
    }

    // Pumps messages for a fixed 100 ms, sleeping 5 ms between passes, and returns the status
    // unchanged. Without it, host.commands would miss the final messages, such as the close.
    int Finish(int status)
    {
        // What the controller sent last still waits in this thread's queue
        // for the stand-in's receiver.
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(100);
        while (Clock::now() < end) {
            MSG msg;
            while (PeekMessageW(&msg, 0, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status;
    }

    // True when any note contains part as a substring, so a check can match the fixed start of a
    // note whose tail varies.
    bool Noted(const std::string& part) const
    {
        return std::any_of(m_notes.begin(), m_notes.end(), [&](const std::string& note) {
            return note.find(part) != std::string::npos;
        });
    }

    // Holds the host paths and scripts; m_folder keeps its path.
    controllertest::ScratchFolder m_scratch;
    std::string m_folder;
    ControllerOptions m_options;
    std::unique_ptr<CController> m_controller;
    std::vector<std::string> m_output;
    std::vector<std::string> m_notes;
};

TEST_F(ControllerTest, ARunningHostGetsTheCommandsInOrderAndNoSecondHostStarts)
{
    FakeHost host;
    ASSERT_TRUE(host.ok());
    HWND parent = 0;
    RECT client{};
    // Reads the window id from the open message as the host would, and measures that window's
    // client area while it still exists.
    host.onCommand = [&](LJSON& message) {
        if (message.Find("command")->AsInt() != controller::kProcessOpen)
            return;
        parent = static_cast<HWND>(static_cast<uint32_t>(message.Find("HWND")->AsInt64()));
        if (IsWindow(parent))
            GetClientRect(parent, &client);
    };
    // FakeHost already holds the host's endpoint, so the controller must see it and not try the
    // missing executable. Comment and blank lines send nothing, and 'open 2' comes after quit, so
    // it must never be sent.
    ASSERT_EQ(Run({"init",
                   "open 1",
                   "url 1 http://127.0.0.1:1/",
                   "js 1 go(\"x\")",
                   "# comment",
                   "",
                   "close 1",
                   "wait 200",
                   "quit",
                   "open 2"}),
              0)
        << ::testing::PrintToString(m_notes);
    EXPECT_FALSE(m_controller->Host().Started());
    EXPECT_TRUE(Noted("a browser host is already running: not starting one"));
    ASSERT_NE(parent, 0u);
    EXPECT_EQ(client.right - client.left, CController::kWidth);
    EXPECT_EQ(client.bottom - client.top, CController::kHeight);
    // Nothing after quit is sent.
    const std::string open = "{\"command\":201,\"objectid\":\"1\",\"HWND\":" + std::to_string(parent) + "}";
    EXPECT_EQ(host.commands,
              (std::vector<std::string>{
                  R"({"command":200})",
                  open,
                  R"({"command":203,"objectid":"1","url":"http://127.0.0.1:1/"})",
                  R"j({"command":204,"objectid":"1","jsCode":"go(\"x\")"})j",
                  R"({"command":202,"objectid":"1"})",
              }));
    EXPECT_TRUE(m_output.empty());
}

TEST_F(ControllerTest, ABadLineFailsTheRunButTheRestIsCarriedOut)
{
    FakeHost host;
    ASSERT_TRUE(host.ok());
    // Both bad lines are reported with their 1-based command number and the status becomes 1, yet
    // 'close 1' is still sent.
    EXPECT_EQ(Run({"bogus 1", "open 1 2", "close 1"}), 1);
    EXPECT_TRUE(Noted("command 1: unknown command 'bogus'"));
    EXPECT_TRUE(Noted("command 2: open needs exactly one object id"));
    EXPECT_EQ(host.commands, std::vector<std::string>{R"({"command":202,"objectid":"1"})"});
}

TEST_F(ControllerTest, EveryMessageIsPrintedAndEachEventServesOneWait)
{
    FakeHost host;
    ASSERT_TRUE(host.ok());
    // Answers init with a process announcement, and a script with two events and one message of an
    // unknown command, all sent from inside the controller's own dispatch.
    host.onCommand = [&](LJSON& message) {
        switch (message.Find("command")->AsInt()) {
        case controller::kProcessInit:
            host.Send(u"{\"command\":200,\"processid\":77}");
            break;
        case controller::kExecuteJs:
            // Two events for one script, and a message of no known kind.
            host.Send(u"{\"command\":206,\"objectid\":\"1\",\"data\":\"{\\\"command\\\":1}\"}");
            host.Send(u"{\"command\":206,\"objectid\":\"1\",\"data\":\"{\\\"command\\\":2}\"}");
            host.Send(u"{\"command\":999}");
            break;
        default:
            break;
        }
    };
    const Clock::time_point start = Clock::now();
    // The events come in while the first wait runs; the second wait-event is
    // served by the second event, the third finds none left.
    ASSERT_EQ(Run({"init", "js 1 f()", "wait 300", "wait-event 5000", "wait-event 5000", "wait-event 400"}), 1);
    // The 4 s bound holds only if the two wait-events served by events return well before their
    // 5000 ms limit; the only full wait is the 400 ms one.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(m_output,
              (std::vector<std::string>{
                  R"(comCefProcessInit {"command":200,"processid":77})",
                  R"(comJSONEvent {"command":206,"objectid":"1","data":"{\"command\":1}"})",
                  R"(comJSONEvent {"command":206,"objectid":"1","data":"{\"command\":2}"})",
                  R"(message {"command":999})",
              }));
    // The announcement and the 999 message are printed but not counted: only the two comJSONEvent
    // messages are counted.
    EXPECT_EQ(m_controller->EventsReceived(), 2);
    EXPECT_TRUE(Noted("wait-event: no page event within 400 ms"));
    // Each wait-event served by an event writes a note that starts 'wait-event: event after'; two
    // of them were served.
    EXPECT_EQ(std::count_if(m_notes.begin(),
                            m_notes.end(),
                            [](const std::string& n) { return n.rfind("wait-event: event after", 0) == 0; }),
              2);
}

TEST_F(ControllerTest, HeartbeatsComeEverySecondUntilStopped)
{
    FakeHost host;
    ASSERT_TRUE(host.ok());
    const Clock::time_point start = Clock::now();
    Clock::time_point stopped;
    // Each message other than a heartbeat records its arrival time. Here that is only the close,
    // so stopped falls after stop-heartbeat has taken effect.
    host.onCommand = [&](LJSON&) { stopped = Clock::now(); };
    // The close only marks the moment the heartbeat stopped.
    ASSERT_EQ(Run({"wait 3500", "stop-heartbeat", "close x", "wait 2000"}), 0);
    const auto before =
        std::count_if(host.heartbeats.begin(), host.heartbeats.end(), [&](Clock::time_point t) { return t < stopped; });
    // One beat a second over 3.5 s gives three, at about 1, 2 and 3 s, and none may arrive in the
    // 2 s after stop-heartbeat.
    EXPECT_EQ(before, 3) << "heartbeats in the first 3.5 s";
    EXPECT_EQ(host.heartbeats.size(), static_cast<size_t>(before)) << "heartbeats after stop-heartbeat";
    // Gaps are bounded on both sides: under 800 ms would mean extra beats, over 1900 ms would come
    // near the host's limit.
    for (size_t i = 1; i < host.heartbeats.size(); ++i) {
        const auto gap = host.heartbeats[i] - host.heartbeats[i - 1];
        // The host gives up after two seconds without one.
        EXPECT_GT(gap, std::chrono::milliseconds(800));
        EXPECT_LT(gap, std::chrono::milliseconds(1900));
    }
    EXPECT_LT(host.heartbeats.front() - start, std::chrono::milliseconds(1500));
}

TEST_F(ControllerTest, ClosingTheWindowEndsTheRun)
{
    FakeHost host;
    ASSERT_TRUE(host.ok());
    // The first message is the open carrying the window id, and posting WM_CLOSE to that window
    // must end the run.
    host.onCommand = [&](LJSON& message) {
        PostMessageW(static_cast<HWND>(static_cast<uint32_t>(message.Find("HWND")->AsInt64())), WM_CLOSE, 0, 0);
    };
    const Clock::time_point start = Clock::now();
    // The input stays open and the wait is long: only the close ends it.
    EXPECT_EQ(Run({"open 1", "wait 60000", "close 1"}, false), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    // Only the open was sent: the run ended inside the wait, before 'close 1'.
    EXPECT_EQ(host.commands.size(), 1u);
}

TEST_F(ControllerTest, AHostThatCannotStartOrNeverAnnouncesFailsTheRun)
{
    // Short timeouts keep each failing case near one second.
    m_options.announceTimeoutMs = 500;
    m_options.exitTimeoutMs = 500;
    // The folder is named, so that a host looking elsewhere can be told.
    const std::string where = " (the controller's named objects are in " + win32::UserRuntimeDirectoryPath() + ")";
    // Three ways a host can fail: a file that does not exist, a script that exits at once with
    // status 3, and one that replaces itself with a long sleep. The last one must be sent SIGTERM,
    // signal 15, once exitTimeoutMs has passed.
    const struct {
        std::string body;  // "" for no executable at all
        std::vector<std::string> notes;
    } cases[] = {
        {"", {"no browser host executable at '"}},
        {"exit 3", {"ended: exit status 3", "the browser host ended before it announced itself" + where}},
        {"exec sleep 30",
         {"no announcement from the browser host within 500 ms" + where,
          "still running after 500 ms: terminating it",
          "ended: killed by signal 15"}},
    };
    for (const auto& c : cases) {
        m_notes.clear();
        // The empty body keeps the path to a file that does not exist; the others get a script of
        // their own.
        m_options.hostPath = c.body.empty() ? m_folder + "/no-host" : m_scratch.Script("host.sh", c.body);
        const Clock::time_point start = Clock::now();
        // With no announcement the run must fail with status 1 well before the 10 s wait ends, and
        // no note may mention a send.
        EXPECT_EQ(Run({"open 1", "wait 10000"}), 1) << c.body;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << c.body;
        for (const std::string& note : c.notes)
            EXPECT_TRUE(Noted(note)) << c.body << ": " << note;
        EXPECT_FALSE(Noted("send ")) << c.body;
    }
}

// Standard input's road: lines read on the reader's thread wake the
// controller's loop through its window.
class ControllerInputThreadTest : public ControllerTest {};

TEST_F(ControllerInputThreadTest, LinesFromAPipeReachTheHostAndItsEndEndsTheRun)
{
    FakeHost host;
    ASSERT_TRUE(host.ok());
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    m_controller = std::make_unique<CController>(m_options);
    Clock::time_point closed;
    int status = -1;
    {
        // Reads lines from the pipe's read end into the controller's input on its own thread. It
        // is destroyed at the end of this block, before the read end is closed.
        CInputReader reader(pipes[0], m_controller->Input());
        std::thread writer([&] {
            for (const char* line : {"open 1\n", "url 1 about:blank\n", "close 1\n"}) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                EXPECT_GT(write(pipes[1], line, std::char_traits<char>::length(line)), 0);
            }
            closed = Clock::now();
            close(pipes[1]);
        });
        status = m_controller->Run();
        writer.join();
    }
    EXPECT_EQ(Finish(status), 0);
    // The run must notice the end of file within 2 s of the close.
    EXPECT_LT(Clock::now() - closed, std::chrono::seconds(2));
    // All three lines arrived. The first is the open, whose window id varies, so only the later
    // two are compared exactly.
    ASSERT_EQ(host.commands.size(), 3u);
    EXPECT_EQ(host.commands[1], R"({"command":203,"objectid":"1","url":"about:blank"})");
    EXPECT_EQ(host.commands[2], R"({"command":202,"objectid":"1"})");
    close(pipes[0]);
}

}  // namespace
