// The channel between processes: this process receives (or sends) and a
// peer process (this binary started again) is the other end.
#include "proccommun_peer.h"

#include "lib/window/channel/ProcCommun.h"
#include "platform/afx/AfxApp.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

using namespace pctest;

namespace {

// Every notification as one line of text, in arrival order.
class LineNotify : public LProcCommunNotifyEvent {
public:
    std::vector<std::string> lines;
    std::map<int, std::vector<std::u16string>> texts;
    std::vector<std::pair<int, std::string>> streams;

    void OnProcInteger(int, int value) override { lines.push_back("int " + std::to_string(value)); }
    void OnProcString(int process, std::u16string text) override
    {
        lines.push_back("string " + std::to_string(text.size()));
        texts[process].push_back(std::move(text));
    }
    void OnProcStream(int process, LStream* stream) override
    {
        std::string bytes(stream->GetSize(), '\0');
        stream->ReadBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
        lines.push_back("stream " + std::to_string(bytes.size()));
        streams.emplace_back(process, std::move(bytes));
        if (area != nullptr)
            takenAtStream.push_back(area->Taken());
    }
    void OnProcCommand(int, int command, LVariantList& values) override
    {
        lines.push_back("command " + std::to_string(command) + " " + std::to_string(values.size()));
        commandValues.push_back(ListBytes(values));
    }
    std::vector<std::string> commandValues;
    // When set, the slots taken as each stream is handed on (its own slot
    // is still taken then).
    const RawArea* area = nullptr;
    std::vector<int> takenAtStream;
};

// Waits, serving none of this thread's messages, until n slots are taken.
bool WaitUntilTaken(const RawArea& area, int n)
{
    return testsupport::Eventually([&] { return area.Taken() == n; });
}

// The milliseconds and the entry count of a "timedstring" answer; -1 and -1
// for another answer.
std::pair<long, long> TimedAnswer(const std::string& answer)
{
    std::istringstream words(answer);
    std::string ok;
    long ms = -1, entries = -1;
    words >> ok >> ms >> entries;
    return ok == "ok" ? std::make_pair(ms, entries) : std::make_pair(-1L, -1L);
}

// A memory stream whose reads stop at one of them until Open: a sender is
// then held in the middle of the stream.
class GatedStream : public LMemoryStream {
public:
    explicit GatedStream(int heldRead) : m_heldRead(heldRead) {}

    uint32_t Read(void* buffer, uint32_t count) override
    {
        {
            std::unique_lock lock(m_mutex);
            ++m_reads;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_reads != m_heldRead || m_open; });
        }
        return LMemoryStream::Read(buffer, count);
    }
    // Whether the held read has begun, in time.
    bool WaitUntilHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_reads >= m_heldRead; });
    }
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    int Reads()
    {
        std::lock_guard lock(m_mutex);
        return m_reads;
    }

private:
    const int m_heldRead;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_reads = 0;
    bool m_open = false;
};

class ProcCommunProcessTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!HasDisplay())
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(m_main.CreateEx(0, nullptr, u"main", WS_OVERLAPPED, 0, 0, 100, 100, 0, nullptr));
        CWinApp::m_pMainWnd = &m_main;
        m_name = UniqueEndpoint("process");
    }
    void TearDown() override
    {
        CWinApp::m_pMainWnd = nullptr;
        m_receiver.reset();
        m_area.reset();
        // Peers end killed, so the last holder of the area may never have
        // removed it.
        if (!m_name.empty())
            RawArea::RemoveObject(m_name);
        EXPECT_LT(RawArea::OpenObject(m_name), 0) << "the area outlived the test";
    }

    void StartReceiver()
    {
        m_receiver = std::make_unique<LProcCommunIncept>(m_name, &m_notify);
        m_area = std::make_unique<RawArea>(m_name);
        ASSERT_TRUE(m_area->ok());
    }
    std::string SendVerb() { return "send " + Utf8(m_name); }

    CWnd m_main;
    std::u16string m_name;
    LineNotify m_notify;
    std::unique_ptr<LProcCommunIncept> m_receiver;
    std::unique_ptr<RawArea> m_area;
};

TEST_F(ProcCommunProcessTest, EveryKindArrivesFromAnotherProcessInOrder)
{
    Peer peer;
    ASSERT_TRUE(peer.started());
    ASSERT_EQ(peer.Call(SendVerb()), "ok");
    EXPECT_EQ(peer.Call("connected"), "ok 0");
    StartReceiver();
    EXPECT_EQ(peer.Call("connected"), "ok 1");

    const std::vector<std::pair<std::string, std::string>> script = {
        {"int 7", "int 7"},
        {"int -2147483648", "int -2147483648"},
        {"string 0 0", "string 0"},
        {"string 8192 1", "string 8192"},
        {"string 17 2", "string 17"},
        {"stream 0 0", ""},
        {"stream 16383 1", "stream 16383"},
        {"stream 16384 2", "stream 16384"},
        {"stream 32766 3", "stream 32766"},
        {"stream 1048576 4", "stream 1048576"},
        {"command 201 empty", "command 201 0"},
        {"command 202 every", "command 202 " + std::to_string(EveryKindList().size())},
    };
    std::vector<std::string> expected;
    for (const auto& [command, line] : script) {
        ASSERT_EQ(peer.Call(command), "ok") << command;
        if (!line.empty())
            expected.push_back(line);
        // An empty string's slot reads as free at once: a string sent right
        // after it may take the slot before the receiver has read it.
        if (line == "string 0") {
            ASSERT_TRUE(PumpUntil([&] { return m_notify.lines.size() == expected.size(); }));
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return m_notify.lines.size() >= expected.size(); }));
    PumpFor(50);
    EXPECT_EQ(m_notify.lines, expected);

    const std::vector<std::u16string>& texts = m_notify.texts[peer.pid()];
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_TRUE(texts[1] == TextOf(8192, 1));
    EXPECT_TRUE(texts[2] == TextOf(17, 2));
    ASSERT_EQ(m_notify.streams.size(), 4u);
    const size_t sizes[] = {16383, 16384, 32766, 1048576};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(m_notify.streams[i].first, peer.pid());
        EXPECT_TRUE(m_notify.streams[i].second == BytesOf(sizes[i], i + 1)) << sizes[i];
    }
    ASSERT_EQ(m_notify.commandValues.size(), 2u);
    EXPECT_EQ(m_notify.commandValues[1], ListBytes(EveryKindList()));
    EXPECT_EQ(m_area->Taken(), 0);
}

TEST_F(ProcCommunProcessTest, SlotsWrittenByAPeerWithoutTheLibraryAreUnderstood)
{
    StartReceiver();
    Peer peer;
    ASSERT_TRUE(peer.started());
    // "通道" in UTF-16LE as a string; a command 9 with [short 1] as a command.
    for (const char* raw : {"raw 402 0 1a905390 ", "raw 405 1 0900000002000100 ", "raw 403 1 616263 "}) {
        EXPECT_EQ(peer.Call(raw + Utf8(m_name)).substr(0, 3), "ok ") << raw;
    }
    ASSERT_TRUE(PumpUntil([&] { return m_notify.lines.size() >= 3; }));
    EXPECT_EQ(m_notify.lines, (std::vector<std::string>{"string 2", "command 9 1", "stream 3"}));
    EXPECT_EQ(m_notify.texts[peer.pid()].at(0), u"\u901a\u9053");
    EXPECT_EQ(m_notify.commandValues.at(0), std::string("\x02\x00\x01\x00", 4));
    EXPECT_EQ(m_notify.streams.at(0).second, "abc");
    EXPECT_EQ(m_area->Taken(), 0);
}

TEST_F(ProcCommunProcessTest, StreamsOfTwoSendersInterleaveAndAreReassembledApart)
{
    StartReceiver();
    m_notify.area = m_area.get();
    Peer first, second;
    ASSERT_TRUE(first.started() && second.started());
    ASSERT_EQ(first.Call(SendVerb()), "ok");
    ASSERT_EQ(second.Call(SendVerb()), "ok");
    first.Start("stream 1048576 11");
    second.Start("stream 1048577 12");
    // Both first chunks wait for this thread before it serves any: from then
    // on the two streams of 64 chunks each are in flight together.
    ASSERT_TRUE(WaitUntilTaken(*m_area, 2));
    EXPECT_EQ(first.Answer(), "ok");
    EXPECT_EQ(second.Answer(), "ok");
    ASSERT_TRUE(PumpUntil([&] { return m_notify.streams.size() >= 2; }));
    // The first stream was complete while the other one still held its slot.
    EXPECT_EQ(m_notify.takenAtStream, (std::vector<int>{2, 1}));
    for (const auto& [process, bytes] : m_notify.streams) {
        if (process == first.pid()) {
            EXPECT_TRUE(bytes == BytesOf(1048576, 11));
        } else {
            EXPECT_EQ(process, second.pid());
            EXPECT_TRUE(bytes == BytesOf(1048577, 12));
        }
    }
    EXPECT_EQ(m_area->Taken(), 0);
}

TEST_F(ProcCommunProcessTest, ConcurrentSendersNeverShareASlot)
{
    StartReceiver();
    constexpr int kStrings = 3000;
    Peer a, b;
    ASSERT_TRUE(a.started() && b.started());
    ASSERT_EQ(a.Call(SendVerb()), "ok");
    ASSERT_EQ(b.Call(SendVerb()), "ok");
    a.Start("strings " + std::to_string(kStrings) + " alpha");
    b.Start("strings " + std::to_string(kStrings) + " beta");
    EXPECT_EQ(a.Answer(), "ok");
    EXPECT_EQ(b.Answer(), "ok");
    ASSERT_TRUE(
        PumpUntil([&] { return m_notify.texts[a.pid()].size() + m_notify.texts[b.pid()].size() >= 2u * kStrings; }));
    const std::pair<pid_t, const char16_t*> senders[] = {{a.pid(), u"alpha "}, {b.pid(), u"beta "}};
    for (const auto& [pid, tag] : senders) {
        const std::vector<std::u16string>& texts = m_notify.texts[pid];
        ASSERT_EQ(texts.size(), static_cast<size_t>(kStrings));
        for (int i = 0; i < kStrings; ++i) {
            std::u16string want = tag;
            for (char c : std::to_string(i))
                want.push_back(static_cast<char16_t>(c));
            ASSERT_EQ(texts[i], want) << i;
        }
    }
    EXPECT_EQ(m_area->Taken(), 0);
}

TEST_F(ProcCommunProcessTest, WithEverySlotTakenAPeerGivesUpAndTheNextReceiverFreesThemAll)
{
    StartReceiver();
    Peer sender, next;
    ASSERT_TRUE(sender.started() && next.started());
    ASSERT_EQ(sender.Call(SendVerb()), "ok");
    // This thread serves nothing: every string keeps its slot.
    ASSERT_EQ(sender.Call("strings 60 fill", 60000, false), "ok");
    EXPECT_EQ(m_area->Taken(), 60);
    const auto [ms, entries] = TimedAnswer(sender.Call("timedstring 5 0", 60000, false));
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 2000);
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(m_area->Taken(), 60);

    // A receiver in another process starts over the slots left taken.
    const std::string answer = next.Call("receive " + Utf8(m_name), 60000, false);
    ASSERT_EQ(answer.substr(0, 3), "ok ") << answer;
    const auto window = static_cast<uint32_t>(std::stoul(answer.substr(3)));
    ASSERT_NE(window, 0u);
    EXPECT_EQ(m_area->Window(), window);
    EXPECT_EQ(m_area->Taken(), 0);
    // The earlier receiver's end leaves the new one published.
    m_receiver.reset();
    EXPECT_EQ(m_area->Window(), window);
    EXPECT_EQ(sender.Call("connected", 60000, false), "ok 1");
    EXPECT_EQ(TimedAnswer(sender.Call("timedstring 8192 1", 60000, false)).second, 0);
    EXPECT_TRUE(WaitUntilTaken(*m_area, 0));
}

TEST_F(ProcCommunProcessTest, AFreedSlotCutsAWaitingSendersPauseShort)
{
    StartReceiver();
    Peer peer;
    ASSERT_TRUE(peer.started());
    ASSERT_EQ(peer.Call(SendVerb()), "ok");
    const struct {
        const char* how;
        bool receiverFrees;
        long minMs;
        long maxMs;
    } cases[] = {
        // The receiver frees the slots and wakes the waiting sender.
        {"receiver", true, 10, 45},
        // A peer that frees a slot without the wake-up: the sender finds it
        // when its 50 ms pause is over.
        {"by hand", false, 50, 250},
    };
    for (const auto& c : cases) {
        // On a loaded machine the peer may reach its send only after the
        // slot was freed (then it never waited), or be scheduled late after
        // it: such a round says nothing about the pause and is run again. A
        // sender that is never woken takes the whole pause in every round.
        bool shown = false;
        for (int round = 0; round < 5 && !shown; ++round) {
            ASSERT_EQ(peer.Call("strings 60 fill", 60000, false), "ok") << c.how;
            ASSERT_EQ(m_area->Taken(), 60) << c.how;
            peer.Start("timedstring 3 0");
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            if (c.receiverFrees) {
                PumpOnce();
            } else {
                m_area->SetCount(17, 0);
            }
            const auto [ms, entries] = TimedAnswer(peer.Answer(60000, false));
            EXPECT_EQ(entries, 0) << c.how;
            shown = ms >= c.minMs && ms < c.maxMs;
            ASSERT_TRUE(PumpUntil([&] { return m_area->Taken() == 0; })) << c.how;
            PumpFor(20);
        }
        EXPECT_TRUE(shown) << c.how << ": no round of 5 took between " << c.minMs << " and " << c.maxMs << " ms";
    }
}

// The receiver is stopped once it has taken two chunks of a long stream and
// killed while the third goes out or waits to be taken: the sender returns,
// sends no more, and gives its slot back.
TEST_F(ProcCommunProcessTest, ASenderWhoseReceiverDiesMidStreamReturns)
{
    Peer peer;
    ASSERT_TRUE(peer.started());
    const std::string answer = peer.Call("receive " + Utf8(m_name));
    ASSERT_EQ(answer.substr(0, 3), "ok ") << answer;
    ASSERT_NE(answer, "ok 0");
    LProcCommunSend sender(m_name);
    ASSERT_TRUE(sender.IsConnected());
    RawArea area(m_name);
    ASSERT_TRUE(area.ok());

    const std::string bytes = BytesOf(64u << 20, 5);
    GatedStream stream(3);
    stream.WriteBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
    auto sending = std::async(std::launch::async, [&] { sender.SendStream(stream); });
    // Whatever fails below, the sender is let go before it is waited for.
    struct Release {
        GatedStream& stream;
        Peer& peer;
        ~Release()
        {
            stream.Open();
            peer.Kill();
        }
    } release{stream, peer};
    // Each chunk but the last returns from its send once taken: two reads
    // done and a third begun mean two chunks taken.
    ASSERT_TRUE(stream.WaitUntilHeld());
    ASSERT_EQ(kill(peer.pid(), SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(waitpid(peer.pid(), &status, WUNTRACED), peer.pid());
    ASSERT_TRUE(WIFSTOPPED(status));
    stream.Open();
    peer.Kill();
    ASSERT_EQ(sending.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the sender still waits";
    sending.get();
    EXPECT_EQ(stream.Reads(), 3) << "the rest of the stream is dropped";
    EXPECT_EQ(area.Taken(), 0) << "the slot is given back";
}

// A receiver restarted under the same name usually gets the window id of the
// one before it (the server gives the new client the same id range). A sender
// that sent to the old window must still wait for each chunk of a stream to
// be taken by the new one, or the next chunk overwrites it unread.
TEST_F(ProcCommunProcessTest, AStreamToAReceiverRestartedUnderTheSameNameArrivesWhole)
{
    LProcCommunSend sender(m_name);
    const std::string bytes = BytesOf(40000, 9);  // three chunks, two of them sent
    const std::string expected = "stream 40000 " + HashHex(bytes);
    std::set<std::string> windows;
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        Peer peer;
        ASSERT_TRUE(peer.started());
        // Without pumping, so that the news of the previous receiver's end is
        // still unread when the stream goes out.
        const std::string answer = peer.Call("receive " + Utf8(m_name), 60000, false);
        ASSERT_EQ(answer.substr(0, 3), "ok ") << answer;
        windows.insert(answer);
        ASSERT_TRUE(sender.IsConnected());
        LMemoryStream stream;
        stream.WriteBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
        sender.SendStream(stream);
        EXPECT_EQ(peer.Answer(60000, false), expected);
        peer.Kill();
    }
    if (windows.size() == kRounds)
        std::cout << "note: no window id was reused in this run\n";
}

}  // namespace
