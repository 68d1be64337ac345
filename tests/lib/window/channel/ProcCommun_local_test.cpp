// The channel within one process: names, the area, the receiver's checks and
// decoding, and the sender's chunking and slot search, seen through an
// independent mapping of the area.
#include "proccommun_peer.h"

#include "lib/core/streams/SharedMemoryStream.h"
#include "lib/base/Exception.h"
#include "lib/window/channel/ProcCommun.h"
#include "platform/afx/AfxApp.h"
#include "platform/win32/types/Ids.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <optional>
#include <mutex>
#include <thread>

using namespace pctest;

namespace {

// The exact what() text both ends give for a blank name, trailing space included; EXPECT_STREQ
// compares the whole string, so that space must match.
constexpr const char* kEmptyName = "Process communication identifies the name can not be empty! ";

// One notification as the receiver delivered it; only the fields that belong to its kind are
// filled, the rest stay empty or zero.
struct Event {
    std::string kind;  // "int", "string", "stream", "command"
    int process = 0;
    int value = 0;  // the integer or the command
    std::u16string text;
    std::string bytes;
    std::string values;  // the binary form of the command's values
};

// Records every notification before it may throw, so a test that makes the notify fail still finds
// the one event it caused.
class RecordingNotify : public LProcCommunNotifyEvent {
public:
    std::vector<Event> events;
    // 0: return normally; 1: throw an LException; 2: throw an int.
    int fail = 0;

    void OnProcInteger(int process, int value) override
    {
        events.push_back(Event{"int", process, value, {}, {}, {}});
        Fail();
    }
    void OnProcString(int process, std::u16string text) override
    {
        events.push_back(Event{"string", process, 0, std::move(text), {}, {}});
        Fail();
    }
    void OnProcStream(int process, LStream* stream) override
    {
        // The buffer is sized from GetSize and filled from the current position, which must be 0:
        // the receiver has to hand over the stream rewound, or the read would come up short.
        std::string bytes(stream->GetSize(), '\0');
        EXPECT_EQ(stream->GetPosition(), 0u);
        stream->ReadBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
        events.push_back(Event{"stream", process, 0, {}, std::move(bytes), {}});
        Fail();
    }
    void OnProcCommand(int process, int command, LVariantList& values) override
    {
        events.push_back(Event{"command", process, command, {}, {}, ListBytes(values)});
        Fail();
    }

private:
    // Runs after the event is stored. Mode 1 throws a library exception, which the receiver logs
    // under "Exception" with a source position; mode 2 throws a plain int, which it can only log
    // as unknown.
    void Fail()
    {
        if (fail == 1)
            throw LException("notify failed");
        if (fail == 2)
            throw 42;
    }
};

// A stand-in receiver window: records every chunk as it is handled, and
// whether it came through a send (handled inside the sender's call) or a
// post (handled by the pump).
class ChunkRecorder : public CWnd {
public:
    // The defaulted <=> also gives ==, which lets the stream test compare whole vectors of chunks
    // with EXPECT_EQ.
    struct Chunk {
        UINT message;
        uint32_t count;
        uint8_t flag;
        // Copied from pumping when the chunk is handled: true for a chunk that reached the window
        // through PumpRecorder, false for one handled inside the sender's own call.
        bool posted;
        auto operator<=>(const Chunk&) const = default;
    };

    RawArea* area = nullptr;
    std::vector<Chunk> chunks;
    std::string bytes;
    bool pumping = false;

    // Reads the slot through the test's own mapping, not the library's. It frees the slot by
    // zeroing its count after every string message and after a stream or command chunk with flag
    // 1, which the tests use as the last chunk; a chunk with flag 0 keeps its slot. The Taken() ==
    // 0 checks after each send rely on this.
    LRESULT OnChunk(WPARAM, LPARAM lParam)
    {
        const auto* msg = GetCurrentMessage();
        const int slot = static_cast<int>(lParam);
        const uint32_t count = area->Count(slot);
        chunks.push_back(Chunk{msg->message, count, area->Flag(slot), pumping});
        bytes.append(reinterpret_cast<const char*>(area->Data(slot)), count);
        if (msg->message == 0x402 || area->Flag(slot) == 1)
            area->SetCount(slot, 0);
        return 0;
    }

    DECLARE_MESSAGE_MAP()
};

// Routes the three slot-carrying messages to one handler; 0x401, which the receiver tests use for
// integers carried in lParam, is not routed, so integer sends are never recorded here.
BEGIN_MESSAGE_MAP(ChunkRecorder, CWnd)
    ON_MESSAGE(0x402, &ChunkRecorder::OnChunk)
    ON_MESSAGE(0x403, &ChunkRecorder::OnChunk)
    ON_MESSAGE(0x405, &ChunkRecorder::OnChunk)
END_MESSAGE_MAP()

class ProcCommunLocalTest : public testing::Test {
protected:
    // Windows need an X display, so the test is skipped without one. The main window is made
    // CWinApp::m_pMainWnd because a receiver parents its window on it and publishes 0 without it.
    void SetUp() override
    {
        if (!HasDisplay())
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(m_main.CreateEx(0, nullptr, u"main", WS_OVERLAPPED, 0, 0, 100, 100, 0, nullptr));
        CWinApp::m_pMainWnd = &m_main;
        m_name = UniqueEndpoint("local");
    }
    // Handles messages still queued from the test while the main window is still registered, then
    // unhooks it.
    void TearDown() override
    {
        PumpOnce();
        CWinApp::m_pMainWnd = nullptr;
    }

    // A sender whose receiver is a ChunkRecorder published by hand.
    void UseRecorder()
    {
        // The sender is made first; it only locates its receiver through the window later
        // published in the area.
        m_sender = std::make_unique<LProcCommunSendObject>(m_name);
        m_area = std::make_unique<RawArea>(m_name);
        ASSERT_TRUE(m_area->ok());
        ASSERT_TRUE(m_recorder.Create(nullptr, nullptr, 0, RECT{0, 0, 0, 0}, &m_main, 1));
        // The area pointer is set before the window is published, so the recorder can never handle
        // a chunk without a mapping to read it from.
        m_recorder.area = m_area.get();
        m_area->SetWindow(m_recorder.GetSafeHwnd());
    }
    // pumping is true only for the length of this pump, which is how Chunk::posted separates
    // posted chunks from sent ones.
    void PumpRecorder()
    {
        m_recorder.pumping = true;
        PumpFor(30);
        m_recorder.pumping = false;
    }

    // Writes a slot by hand and posts the message to the receiver.
    void Deliver(UINT message, int slot, const std::string& bytes, uint8_t flag = 1,
                 std::optional<uint32_t> count = std::nullopt)
    {
        // An index outside 0..59 writes nothing and is only posted, so the bad-index cases reach
        // the receiver without touching memory. The copy is clamped to the 16384 data bytes of a
        // slot, while count may be overridden, for example to 0xFFFFFFFF over 16 bytes, to forge a
        // slot.
        if (slot >= 0 && slot < 60) {
            std::memcpy(m_area->Data(slot), bytes.data(), std::min<size_t>(bytes.size(), 16384));
            m_area->SetFlag(slot, flag);
            m_area->SetCount(slot, count.value_or(static_cast<uint32_t>(bytes.size())));
        }
        // 4242 goes in wParam as the sender's process, which the notify events report back; the 20
        // ms pump then lets the receiver handle the message.
        ASSERT_TRUE(PostMessageW(m_area->Window(), message, 4242, static_cast<LPARAM>(slot)));
        PumpFor(20);
    }

    CWnd m_main;
    std::u16string m_name;
    std::unique_ptr<LProcCommunSendObject> m_sender;
    // Set by UseRecorder or by the receiver fixture; tests that use neither leave it empty.
    std::unique_ptr<RawArea> m_area;
    ChunkRecorder m_recorder;
};

TEST_F(ProcCommunLocalTest, AreaIsNamedByTheUpperCasedNameAsGiven)
{
    // Both names hold spaces and mixed case, one with a leading space, to show the name is neither
    // trimmed nor split before it names the area.
    const std::u16string names[] = {u"vorlane cef -Process " + m_name, u" x" + m_name};
    for (const std::u16string& name : names) {
        RecordingNotify notify;
        LProcCommunIncept receiver(name, &notify);
        RawArea area(name);
        ASSERT_TRUE(area.ok()) << RawArea::ObjectName(name);
        // 20 bytes in front of the 983524 that the channel needs, the same figure the
        // too-small-area error names.
        EXPECT_EQ(area.size(), 20u + 983524u);
        EXPECT_NE(receiver.GetObject()->GetPublishedWindow(), 0u);
        EXPECT_EQ(area.Window(), receiver.GetObject()->GetPublishedWindow());
        EXPECT_EQ(receiver.GetObject()->GetDlgCtrlID(), 7777);
        EXPECT_EQ(receiver.GetObject()->GetParent(), &m_main);
    }
    // Cutting off the prefix that ObjectName gives an empty name leaves the name itself, with
    // ASCII letters upper-cased and the spaces kept: "vorlane cef -Process" becomes "VORLANE CEF
    // -PROCESS".
    EXPECT_EQ(RawArea::ObjectName(u"vorlane cef -Process").substr(RawArea::ObjectName(u"").size()),
              "VORLANE CEF -PROCESS");
}

TEST_F(ProcCommunLocalTest, BlankNamesAndAMissingNotifyAreRefused)
{
    RecordingNotify notify;
    // Empty, spaces only, and two NULs followed by a space: NUL characters count as blank too, and
    // every form gets the same message from both ends.
    const std::u16string blanks[] = {u"", u"   ", std::u16string(u"\0\0 ", 3)};
    for (const std::u16string& name : blanks) {
        try {
            LProcCommunIncept receiver(name, &notify);
            ADD_FAILURE() << "receiver accepted a blank name";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), kEmptyName);
        }
        try {
            LProcCommunSend sender(name);
            ADD_FAILURE() << "sender accepted a blank name";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), kEmptyName);
        }
    }
    try {
        LProcCommunIncept receiver(m_name, nullptr);
        ADD_FAILURE() << "receiver accepted no notify";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Notification message class can not be empty.");
    }
}

TEST_F(ProcCommunLocalTest, WithoutAMainWindowTheReceiverPublishesZeroAndSendersSendNothing)
{
    // Clears the main window the fixture set, so the receiver has nothing to parent on; it then
    // publishes 0, the sender never connects, and the two sends take no slot.
    CWinApp::m_pMainWnd = nullptr;
    RecordingNotify notify;
    LProcCommunIncept receiver(m_name, &notify);
    EXPECT_EQ(receiver.GetObject()->GetPublishedWindow(), 0u);
    LProcCommunSend sender(m_name);
    EXPECT_FALSE(sender.IsConnected());
    sender.SendString(u"lost");
    sender.SendCommand(1, LVariant(1));
    RawArea area(m_name);
    EXPECT_EQ(area.Window(), 0u);
    EXPECT_EQ(area.Taken(), 0);
}

TEST_F(ProcCommunLocalTest, ConnectionFollowsTheReceiverAndOnlyItsOwnWindowIsWithdrawn)
{
    // A sender may exist before any receiver; IsConnected follows the window published in the
    // area, not the order in which the ends were made.
    LProcCommunSend sender(m_name);
    EXPECT_FALSE(sender.IsConnected());
    RawArea area(m_name);
    ASSERT_TRUE(area.ok());
    RecordingNotify notify;
    auto first = std::make_unique<LProcCommunIncept>(m_name, &notify);
    EXPECT_TRUE(sender.IsConnected());
    const HWND firstWindow = first->GetObject()->GetPublishedWindow();

    // Slots an earlier receiver left taken are all free for the next one.
    for (int j = 0; j < 60; ++j)
        area.SetCount(j, 100 + j);
    // The first receiver's slots were filled with counts 100 to 159 by hand; making the second one
    // resets all 60 counts to 0 and publishes its window in place of the first.
    auto second = std::make_unique<LProcCommunIncept>(m_name, &notify);
    const HWND secondWindow = second->GetObject()->GetPublishedWindow();
    EXPECT_NE(secondWindow, firstWindow);
    EXPECT_EQ(area.Taken(), 0);
    EXPECT_EQ(area.Window(), secondWindow);

    // Destroying the older receiver leaves the newer window published; only the receiver whose
    // window is in the area clears it to 0 when destroyed.
    first.reset();
    EXPECT_EQ(area.Window(), secondWindow);
    EXPECT_TRUE(sender.IsConnected());
    second.reset();
    EXPECT_EQ(area.Window(), 0u);
    EXPECT_FALSE(sender.IsConnected());
}

TEST_F(ProcCommunLocalTest, AnExistingAreaTooSmallForTheChannelIsRefused)
{
    // Upper-cases ASCII letters by hand so the shared memory stream is made under the same object
    // name the channel derives from m_name.
    std::u16string upper = m_name;
    for (char16_t& c : upper) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    }
    LSharedMemoryStream small(upper, 1000);
    RecordingNotify notify;
    // Both the receiver and the sender must refuse the 1000-byte area with the size message, and
    // neither may resize it, as the final size check shows.
    for (int end = 0; end < 2; ++end) {
        try {
            if (end == 0) {
                LProcCommunIncept receiver(m_name, &notify);
            } else {
                LProcCommunSend sender(m_name);
            }
            ADD_FAILURE() << "a small area was taken";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("holds 1000 bytes; the channel needs 983524"), std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(small.GetSize(), 1000u);
}

// An area that cannot be made for want of room reports that failure, not the
// open that was tried after it. The file-size limit stands in for a full
// folder: allocating the area's bytes fails with EFBIG.
TEST_F(ProcCommunLocalTest, AnAreaWithoutRoomReportsTheCreatesOwnError)
{
    // A 64 KiB file-size limit lies far below the area size. SIGXFSZ is ignored so that going past
    // the limit fails the write with EFBIG instead of ending the process.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    void (*oldSignal)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string failure;
    try {
        RecordingNotify notify;
        LProcCommunIncept receiver(m_name, &notify);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    ASSERT_FALSE(failure.empty()) << "an area was made beyond the file-size limit";
    // rfind at position 0 returning 0 means the message begins with "CreateFileMapping"; the
    // second check makes sure the error of the open that follows did not replace it.
    EXPECT_EQ(failure.rfind("CreateFileMapping", 0), 0u) << failure;
    EXPECT_EQ(failure.find("No such file"), std::string::npos) << failure;
}

TEST_F(ProcCommunLocalTest, StreamsAreCutIntoSentChunksAndAPostedLastOne)
{
    UseRecorder();
    using Chunk = ChunkRecorder::Chunk;
    constexpr UINT S = 0x403;
    // Chunks hold at most 16383 bytes. Every chunk before the last is handled inside the send call
    // with flag 0; the last one is posted with flag 1. Worked case: 32767 = 16383 + 16383 + 1
    // gives three chunks, and an empty stream sends nothing.
    const struct {
        uint32_t size;
        std::vector<Chunk> chunks;
    } cases[] = {
        {0, {}},
        {1, {{S, 1, 1, true}}},
        {16383, {{S, 16383, 1, true}}},
        {16384, {{S, 16383, 0, false}, {S, 1, 1, true}}},
        {32766, {{S, 16383, 0, false}, {S, 16383, 1, true}}},
        {32767, {{S, 16383, 0, false}, {S, 16383, 0, false}, {S, 1, 1, true}}},
    };
    for (const auto& c : cases) {
        m_recorder.chunks.clear();
        m_recorder.bytes.clear();
        const std::string bytes = BytesOf(c.size, c.size);
        LMemoryStream stream;
        stream.WriteBuffer(bytes.data(), c.size);
        m_sender->SendStream(stream);
        // SendStream reads the stream to its end, leaving the position at the size.
        EXPECT_EQ(stream.GetPosition(), c.size);
        PumpRecorder();
        EXPECT_EQ(m_recorder.chunks, c.chunks) << c.size;
        EXPECT_TRUE(m_recorder.bytes == bytes) << c.size;
        EXPECT_EQ(m_area->Taken(), 0) << c.size;
    }
}

TEST_F(ProcCommunLocalTest, CommandPayloadIsTheNumberAndTheBinaryValueList)
{
    UseRecorder();
    // Each payload is compared byte for byte with the recorded slot bytes; a command with no
    // values still sends its 4 bytes, in one 0x405 chunk with flag 1.
    const struct {
        int command;
        LVariantList values;
        std::string payload;
    } cases[] = {
        {201,
         {LVariant(static_cast<short>(1)), LVariant(u"ab")},
         std::string("\xC9\x00\x00\x00\x02\x00\x01\x00\x08\x00\x02\x00\x00\x00\x61\x00\x62\x00", 18)},
        {-2, {}, std::string("\xFE\xFF\xFF\xFF", 4)},
    };
    for (const auto& c : cases) {
        m_recorder.bytes.clear();
        m_recorder.chunks.clear();
        m_sender->SendCommand(c.command, c.values);
        PumpRecorder();
        EXPECT_EQ(m_recorder.bytes, c.payload);
        ASSERT_EQ(m_recorder.chunks.size(), 1u);
        EXPECT_EQ(m_recorder.chunks[0].message, 0x405u);
        EXPECT_EQ(m_recorder.chunks[0].flag, 1);
    }
    // The one-value form: an empty value is an empty list.
    LProcCommunSend handle(m_name);
    m_recorder.bytes.clear();
    handle.SendCommand(7, LVariant());
    handle.SendCommand(8, LVariant(static_cast<short>(1)));
    PumpRecorder();
    // The recorder appends both payloads, the first with no values after it and the second with
    // one, 4 + 8 = 12 bytes in all.
    EXPECT_EQ(m_recorder.bytes, std::string("\x07\x00\x00\x00\x08\x00\x00\x00\x02\x00\x01\x00", 12));
}

TEST_F(ProcCommunLocalTest, StringsUpTo8192UnitsGoInOneSlotLongerOnesAreRefused)
{
    UseRecorder();
    LogWatch log;
    // 8192 UTF-16 units fill a slot's 16384 bytes exactly; 8193 is refused with one log entry
    // naming the unit count, so only two chunks arrive.
    const std::u16string longest = TextOf(8192, 3);
    m_sender->SendString(longest);
    m_sender->SendString(u"");
    m_sender->SendString(TextOf(8193, 3));
    PumpRecorder();
    ASSERT_EQ(m_recorder.chunks.size(), 2u);
    EXPECT_EQ(m_recorder.chunks[0].count, 16384u);
    // The empty text holds its slot with a count of 1: 0 units for a reader.
    EXPECT_EQ(m_recorder.chunks[1].count, 1u);
    // The first slot carries the text's raw UTF-16 units, with nothing added in front.
    EXPECT_TRUE(m_recorder.bytes.substr(0, 16384) == std::string(reinterpret_cast<const char*>(longest.data()), 16384));
    EXPECT_EQ(log.Count(u"LProcCommunSendObject::SendString", u"8193 UTF-16 units"), 1u);
    EXPECT_EQ(m_area->Taken(), 0);
}

// A stream that claims more bytes than a signed 32-bit size.
class HugeStream : public LStream {
public:
    // Reports position 0 and a size of 2^32 + 5 = 4294967301, the figure the refusal logs; Read
    // fails the test, so the size has to be refused before any byte is read.
    uint64_t GetPosition() const override { return 0; }
    void SetPosition(uint64_t) override {}
    uint64_t GetSize() const override { return (1ull << 32) + 5; }
    void SetSize(uint64_t) override {}
    uint32_t Read(void*, uint32_t) override
    {
        ADD_FAILURE() << "read";
        return 0;
    }
    uint32_t Write(const void*, uint32_t) override { return 0; }
    LStreamType GetStreamType() const override { return stFile; }
};

TEST_F(ProcCommunLocalTest, AStreamLargerThanTheChannelCarriesIsRefused)
{
    UseRecorder();
    LogWatch log;
    HugeStream huge;
    m_sender->SendStream(huge);
    PumpRecorder();
    EXPECT_TRUE(m_recorder.chunks.empty());
    EXPECT_EQ(m_area->Taken(), 0);
    EXPECT_EQ(log.Count(u"LProcCommunSendObject::SendStream", u"4294967301 bytes"), 1u);
}

// Every one of the 60 slots holds count 1, so no slot is free for any kind of send.
TEST_F(ProcCommunLocalTest, WithEverySlotTakenASendGivesUpAfterFiveScans)
{
    UseRecorder();
    for (int j = 0; j < 60; ++j)
        m_area->SetCount(j, 1);
    LMemoryStream stream;
    stream.WriteBuffer("abc", 3);
    const struct {
        const char16_t* source;
        std::function<void()> send;
    } cases[] = {
        {u"LProcCommunSendObject::SendString", [&] { m_sender->SendString(u"x"); }},
        {u"LProcCommunSendObject::SendStream", [&] { m_sender->SendStream(stream); }},
        {u"LProcCommunSendObject::SendCommand", [&] { m_sender->SendCommand(1, LVariantList()); }},
    };
    for (const auto& c : cases) {
        LogWatch log;
        const auto start = std::chrono::steady_clock::now();
        c.send();
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // Each kind of send waits at least 250 ms for a slot and gives up in under 1500 ms, with
        // one "No free slot" entry and nothing else logged.
        EXPECT_GE(ms, 250) << Utf8(c.source);
        EXPECT_LT(ms, 1500) << Utf8(c.source);
        EXPECT_EQ(log.Count(c.source, u"No free slot"), 1u) << Utf8(c.source);
        EXPECT_EQ(log.Entries().size(), 1u) << Utf8(c.source);
    }
    PumpRecorder();
    EXPECT_TRUE(m_recorder.chunks.empty());
    // Every count is still 1 afterwards, so a send that found no slot wrote nothing into any slot.
    for (int j = 0; j < 60; ++j)
        EXPECT_EQ(m_area->Count(j), 1u);
    // A freed slot is found again.
    m_area->SetCount(59, 0);
    m_sender->SendString(u"y");
    PumpRecorder();
    ASSERT_EQ(m_recorder.chunks.size(), 1u);
    EXPECT_EQ(m_recorder.bytes, std::string("y\0", 2));
}

// A stream whose reading fails.
class FailingStream : public HugeStream {
public:
    // 40000 bytes needs more than one chunk, but Read throws at once, so no chunk goes out; the
    // LException reaches the caller unchanged and the taken slot is freed.
    uint64_t GetSize() const override { return 40000; }
    uint32_t Read(void*, uint32_t) override { throw LException("read failed"); }
};

TEST_F(ProcCommunLocalTest, AStreamThatFailsBeforeAnythingWentOutGivesItsSlotBack)
{
    UseRecorder();
    FailingStream failing;
    try {
        m_sender->SendStream(failing);
        ADD_FAILURE() << "the failure did not reach the caller";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "read failed");
    }
    PumpRecorder();
    EXPECT_TRUE(m_recorder.chunks.empty());
    EXPECT_EQ(m_area->Taken(), 0);
}

TEST_F(ProcCommunLocalTest, AReceiverWindowThatIsGoneFailsTheSendsQuietly)
{
    UseRecorder();
    // Made and destroyed only to obtain a handle that no longer names a window; that handle is
    // then published as the receiver.
    CWnd gone;
    ASSERT_TRUE(gone.Create(nullptr, nullptr, 0, RECT{0, 0, 0, 0}, &m_main, 2));
    const HWND id = gone.GetSafeHwnd();
    ASSERT_TRUE(gone.DestroyWindow());
    m_area->SetWindow(id);
    LogWatch log;
    // Every failed delivery gives its slot back: after more sends than there
    // are slots, none is taken and no send waited for a free one.
    const std::string bytes = BytesOf(100000, 1);
    const auto start = std::chrono::steady_clock::now();
    // Seventy rounds is more than the 60 slots, so a failed delivery that kept its slot would soon
    // leave a later send waiting for one; Taken() is checked after every kind of send, and no log
    // entry is expected.
    for (int i = 0; i < 70; ++i) {
        m_sender->SendString(u"lost");
        m_sender->SendString(u"");
        ASSERT_EQ(m_area->Taken(), 0) << i;
        LMemoryStream stream;
        stream.WriteBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
        m_sender->SendStream(stream);
        ASSERT_EQ(m_area->Taken(), 0) << i;
        m_sender->SendCommand(7, LVariantList{LVariant(u"x")});
        ASSERT_EQ(m_area->Taken(), 0) << i;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(log.Entries().size(), 0u);
}

class ProcCommunReceiverTest : public ProcCommunLocalTest {
protected:
    // Nothing is built when the base skipped for want of a display. The mapping is opened after
    // the receiver, which creates the area and publishes its window.
    void SetUp() override
    {
        ProcCommunLocalTest::SetUp();
        if (IsSkipped())
            return;
        m_receiver = std::make_unique<LProcCommunIncept>(m_name, &m_notify);
        m_area = std::make_unique<RawArea>(m_name);
        ASSERT_TRUE(m_area->ok());
        ASSERT_NE(m_area->Window(), 0u);
    }
    void TearDown() override
    {
        // The receiver goes before the base TearDown, while the main window it is parented on is
        // still registered.
        m_receiver.reset();
        ProcCommunLocalTest::TearDown();
    }

    RecordingNotify m_notify;
    std::unique_ptr<LProcCommunIncept> m_receiver;
};

TEST_F(ProcCommunReceiverTest, SlotsWrittenByHandAreDecoded)
{
    // Five bytes give the text "AB": the odd trailing byte forms no UTF-16 unit and is dropped.
    Deliver(0x402, 4, std::string("A\0B\0C", 5));
    Deliver(0x405, 5, std::string("\xC9\x00\x00\x00", 4));
    // A command payload shorter than 4 bytes is still accepted: its two bytes become 0x0201 with
    // an empty value list.
    Deliver(0x405, 6, std::string("\x01\x02", 2));
    Deliver(0x405, 7, std::string("\x05\x00\x00\x00\x02\x00\x01\x00", 8));
    // An integer travels in lParam, here -5, and uses no slot.
    ASSERT_TRUE(PostMessageW(m_area->Window(), 0x401, 4242, -5));
    PumpFor(20);
    ASSERT_EQ(m_notify.events.size(), 5u);
    EXPECT_EQ(m_notify.events[0].text, u"AB");
    EXPECT_EQ(m_notify.events[1].value, 201);
    EXPECT_EQ(m_notify.events[1].values, "");
    EXPECT_EQ(m_notify.events[2].value, 0x0201);
    EXPECT_EQ(m_notify.events[2].values, "");
    EXPECT_EQ(m_notify.events[3].value, 5);
    EXPECT_EQ(m_notify.events[3].values, std::string("\x02\x00\x01\x00", 4));
    EXPECT_EQ(m_notify.events[4].kind, "int");
    EXPECT_EQ(m_notify.events[4].value, -5);
    for (const Event& e : m_notify.events)
        EXPECT_EQ(e.process, 4242);
    EXPECT_EQ(m_area->Taken(), 0);
}

TEST_F(ProcCommunReceiverTest, BadSlotIndexesAndCountsAreIgnoredWithAnEntry)
{
    // Indexes outside 0..59 are refused, as are string counts above 16384 and stream or command
    // counts of 16384 or more. Each refusal is logged once under the handler's name and notifies
    // nothing.
    const struct {
        UINT message;
        int slot;
        uint32_t count;
        const char16_t* source;
        const char16_t* part;
    } cases[] = {
        {0x402, 60, 2, u"LProcCommunInceptObject::OnProcString", u"Slot index 60"},
        {0x402, -1, 2, u"LProcCommunInceptObject::OnProcString", u"Slot index -1"},
        {0x403, 1000000, 2, u"LProcCommunInceptObject::OnProcStream", u"Slot index 1000000"},
        {0x405, 60, 2, u"LProcCommunInceptObject::OnProcCommand", u"Slot index 60"},
        {0x402, 3, 16385, u"LProcCommunInceptObject::OnProcString", u"count of 16385"},
        {0x402, 3, 20000, u"LProcCommunInceptObject::OnProcString", u"count of 20000"},
        {0x403, 3, 16384, u"LProcCommunInceptObject::OnProcStream", u"count of 16384"},
        {0x405, 3, 0xFFFFFFFF, u"LProcCommunInceptObject::OnProcCommand", u"count of 4294967295"},
    };
    for (const auto& c : cases) {
        LogWatch log;
        Deliver(c.message, c.slot, std::string(16, 'z'), 1, c.count);
        EXPECT_EQ(log.Count(c.source, c.part), 1u) << c.slot << " " << c.count;
        EXPECT_TRUE(m_notify.events.empty());
        // A refused count frees its slot; a bad index names no slot.
        EXPECT_EQ(m_area->Taken(), 0) << c.slot << " " << c.count;
    }
    // The receiver still works.
    Deliver(0x402, 3, std::string("o\0k\0", 4));
    ASSERT_EQ(m_notify.events.size(), 1u);
    EXPECT_EQ(m_notify.events[0].text, u"ok");
}

// A chunk message may name a slot that holds nothing (count 0): a peer's
// stale or forged message. Its empty chunk is read without touching a buffer.
TEST_F(ProcCommunReceiverTest, AChunkOfAnEmptySlotIsReadAsNoBytes)
{
    // Each message kind is tried with both flags; whatever a notify reports must be empty, and the
    // slot must end up free.
    for (const UINT message : {UINT{0x403}, UINT{0x405}}) {
        for (const uint8_t flag : {uint8_t{0}, uint8_t{1}}) {
            m_notify.events.clear();
            Deliver(message, 3, "", flag, 0);
            EXPECT_EQ(m_area->Taken(), 0) << message << " " << int{flag};
            for (const Event& e : m_notify.events)
                EXPECT_EQ(e.bytes, "") << message;
        }
    }
    // The receiver still works.
    m_notify.events.clear();
    Deliver(0x403, 3, "ok");
    ASSERT_EQ(m_notify.events.size(), 1u);
    EXPECT_EQ(m_notify.events[0].bytes, "ok");
}

TEST_F(ProcCommunReceiverTest, AFailingNotifyIsLoggedAndStillFreesTheSlot)
{
    const struct {
        int fail;
        UINT message;
        const char16_t* source;
        const char16_t* part;
    } cases[] = {
        {1, 0x402, u"Exception", u"notify failed"},
        {1, 0x403, u"Exception", u"notify failed"},
        {1, 0x405, u"Exception", u"notify failed"},
        {2, 0x402, u"LProcCommunInceptObject::OnProcString", u"An unknown exception error!"},
        {2, 0x403, u"LProcCommunInceptObject::OnProcStream", u"An unknown exception error!"},
        {2, 0x405, u"LProcCommunInceptObject::OnProcCommand", u"An unknown exception error!"},
        {2, 0x401, u"LProcCommunInceptObject::OnProcInteger", u"An unknown exception error!"},
    };
    for (const auto& c : cases) {
        LogWatch log;
        m_notify.fail = c.fail;
        m_notify.events.clear();
        Deliver(c.message, 8, std::string("\x01\x00\x00\x00", 4));
        EXPECT_EQ(m_notify.events.size(), 1u);
        // For 0x401 the 8 is the integer itself and names no slot, so slot 8 keeps the count of 4
        // that Deliver wrote; every other kind frees it. The count is reset after each case.
        EXPECT_EQ(m_area->Count(8), c.message == 0x401 ? 4u : 0u) << c.message;
        EXPECT_EQ(log.Count(c.source, c.part), 1u) << c.message;
        if (c.fail == 1) {
            EXPECT_EQ(log.Count(c.source, u"ProcCommun.cpp:"), 1u);
        }
        m_area->SetCount(8, 0);
    }
    // The failed stream's buffer was dropped: the next payload starts clean.
    m_notify.fail = 0;
    m_notify.events.clear();
    Deliver(0x403, 8, "xyz");
    ASSERT_EQ(m_notify.events.size(), 1u);
    EXPECT_EQ(m_notify.events[0].bytes, "xyz");
}

// Each slot gathers its own payload: "abc" then "de" in slot 2 and "12" then "3" in slot 5,
// although both come from process 4242 and interleave.
TEST_F(ProcCommunReceiverTest, PayloadsOfOneSenderInDifferentSlotsAreKeptApart)
{
    // A stream's posted last chunk may still wait while the sender's next
    // payload begins, through another slot, with a sent chunk.
    Deliver(0x403, 2, "abc", 0);
    Deliver(0x403, 5, "12", 0);
    Deliver(0x403, 2, "de", 1);
    Deliver(0x403, 5, "3", 1);
    ASSERT_EQ(m_notify.events.size(), 2u);
    EXPECT_EQ(m_notify.events[0].bytes, "abcde");
    EXPECT_EQ(m_notify.events[1].bytes, "123");
    EXPECT_EQ(m_area->Taken(), 0);
}

TEST_F(ProcCommunReceiverTest, TheLibrarySenderRoundTripsEveryKindInOrder)
{
    LProcCommunSend sender(m_name);
    const std::string big = BytesOf(100000, 9);
    LMemoryStream stream;
    stream.WriteBuffer(big.data(), static_cast<uint32_t>(big.size()));
    // The smallest int shows the lParam value crosses the channel unchanged; the 100000-byte
    // stream runs over several chunks, and the four events must arrive in sending order.
    sender.SendInteger(std::numeric_limits<int>::min());
    sender.SendString(u"通道");
    sender.SendStream(stream);
    sender.SendCommand(202, EveryKindList());
    PumpFor(50);
    ASSERT_EQ(m_notify.events.size(), 4u);
    EXPECT_EQ(m_notify.events[0].value, std::numeric_limits<int>::min());
    EXPECT_EQ(m_notify.events[1].text, u"通道");
    EXPECT_TRUE(m_notify.events[2].bytes == big);
    EXPECT_EQ(m_notify.events[3].value, 202);
    EXPECT_EQ(m_notify.events[3].values, ListBytes(EveryKindList()));
    // The library sender passes its own process id in wParam, not the 4242 that Deliver uses.
    for (const Event& e : m_notify.events)
        EXPECT_EQ(e.process, static_cast<int>(getpid()));
    EXPECT_EQ(m_area->Taken(), 0);
}

}  // namespace

namespace {

// Threads that only wait, so that their ids name live tasks: kill(id, 0)
// finds them, as it finds a live sending process.
class LiveIds {
public:
    // Each thread stores its id under the lock, wakes the constructor and then waits for m_stop.
    // The constructor returns only once all count ids are stored, so every id it hands out names a
    // thread still alive.
    explicit LiveIds(int count)
    {
        for (int i = 0; i < count; ++i) {
            m_threads.emplace_back([this] {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_ids.push_back(static_cast<int>(gettid()));
                }
                m_changed.notify_all();
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return m_stop; });
            });
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return static_cast<int>(m_ids.size()) == count; });
    }
    // m_stop is set under the lock before the wakeup, so no thread can miss it between checking
    // the predicate and waiting; every thread is then joined.
    ~LiveIds()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    std::vector<int> ids()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ids;
    }

private:
    // Guards m_ids and m_stop, which the threads and the owner share.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_ids;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

}  // namespace

class ProcCommunPendingTest : public ProcCommunReceiverTest {
protected:
    // One chunk of a stream in the slot, handled at once (a send to a window
    // of this thread is a direct call).
    void Chunk(int sender, int slot, uint32_t count, uint8_t flag)
    {
        // Fills count bytes with 'p'. A SendMessageW to a window of this thread is handled before
        // it returns, so the receiver has already acted when Chunk returns.
        std::memset(m_area->Data(slot), 'p', count);
        m_area->SetFlag(slot, flag);
        m_area->SetCount(slot, count);
        SendMessageW(m_area->Window(), 0x403, static_cast<WPARAM>(sender), static_cast<LPARAM>(slot));
    }
    // Read from the process-wide buffer map, so tests measure it against its value at their start.
    static uint64_t Pending() { return LProcCommunBufferMap::Instance().PendingBytes(); }
};

TEST_F(ProcCommunPendingTest, OneSendersUnfinishedPayloadsAreCappedAndTheirSlotsFreed)
{
    const int self = static_cast<int>(getpid());
    const uint64_t start = Pending();
    const uint64_t cap = LProcCommunBufferMap::kMaxSenderBytes;
    // The number of whole 16383-byte chunks that fit in the per-sender cap; they alternate between
    // slots 4 and 5, so slot 5 holds full / 2 of them.
    const auto full = static_cast<int>(cap / 16383);
    LogWatch log;
    // Two payloads of one sender in two slots share its cap.
    for (int i = 0; i < full; ++i)
        Chunk(self, i % 2 == 0 ? 4 : 5, 16383, 0);
    EXPECT_EQ(Pending(), start + static_cast<uint64_t>(full) * 16383);
    EXPECT_EQ(m_area->Count(4), 16383u);
    EXPECT_EQ(log.Entries().size(), 0u);
    // The chunk that passes the cap drops its payload and frees its slot;
    // the sender's other payload stays.
    Chunk(self, 4, 16383, 0);
    EXPECT_EQ(log.Count(u"LProcCommunInceptObject::OnProcStream", u"one process"), 1u);
    EXPECT_EQ(m_area->Count(4), 0u);
    EXPECT_EQ(m_area->Count(5), 16383u);
    EXPECT_EQ(Pending(), start + static_cast<uint64_t>(full / 2) * 16383);
    // A small payload of the same sender still goes through whole.
    Chunk(self, 6, 3, 1);
    ASSERT_EQ(m_notify.events.size(), 1u);
    EXPECT_EQ(m_notify.events[0].bytes, "ppp");
    EXPECT_EQ(m_area->Count(6), 0u);
    // Destroying the receiver gives back every byte it held.
    m_receiver.reset();
    EXPECT_EQ(Pending(), start);
}

TEST_F(ProcCommunPendingTest, AllUnfinishedPayloadsTogetherAreCapped)
{
    LiveIds live(4);
    const std::vector<int> senders = live.ids();
    const uint64_t start = Pending();
    ASSERT_EQ(start, 0u) << "a receiver of an earlier test left payloads";
    // Each of the four live ids stays 24 chunks below the per-sender cap, so only the cap on all
    // payloads together can be reached.
    const auto perSender = static_cast<int>(LProcCommunBufferMap::kMaxSenderBytes / 16383) - 24;
    for (int i = 0; i < perSender; ++i) {
        for (size_t s = 0; s < senders.size(); ++s)
            Chunk(senders[s], static_cast<int>(10 + s), 16383, 0);
    }
    const uint64_t held = Pending();
    ASSERT_LE(held, LProcCommunBufferMap::kMaxPendingBytes);
    const int self = static_cast<int>(getpid());
    LogWatch log;
    // The chunks of the test's own process that still fit under the total; the chunk after them
    // passes it, drops that payload, frees slot 20 and returns Pending to held.
    const auto room = static_cast<int>((LProcCommunBufferMap::kMaxPendingBytes - held) / 16383);
    for (int i = 0; i < room; ++i)
        Chunk(self, 20, 16383, 0);
    EXPECT_EQ(log.Entries().size(), 0u);
    Chunk(self, 20, 16383, 0);
    EXPECT_EQ(log.Count(u"LProcCommunInceptObject::OnProcStream", u"all unfinished payloads"), 1u);
    EXPECT_EQ(m_area->Count(20), 0u);
    EXPECT_EQ(Pending(), held);
    m_receiver.reset();
    EXPECT_EQ(Pending(), 0u);
}

TEST_F(ProcCommunPendingTest, PayloadsOfASenderThatEndedAreDroppedWithTheirSlots)
{
    int ended = 0;
    // The thread has ended before its id is used, so that id names no live task.
    std::thread([&] { ended = static_cast<int>(gettid()); }).join();
    const int self = static_cast<int>(getpid());
    LogWatch log;
    Chunk(ended, 7, 16383, 0);
    Chunk(ended, 7, 16383, 0);
    // A sender that is gone keeps its payload until another sender's chunk arrives.
    EXPECT_EQ(m_area->Count(7), 16383u) << "dropped before anyone else sent";
    // A chunk from anyone else sweeps out the payloads of senders that are
    // gone: here one from an id that names no process, then a live one.
    Chunk(0, 8, 100, 0);
    EXPECT_EQ(m_area->Count(7), 0u);
    EXPECT_EQ(log.Count(u"LProcCommunInceptObject::OnProcStream", u"has ended"), 1u);
    Chunk(self, 9, 16383, 0);
    Chunk(self, 9, 5, 1);
    EXPECT_EQ(log.Count(u"LProcCommunInceptObject::OnProcStream", u"has ended"), 2u);
    EXPECT_EQ(m_area->Count(7), 0u);
    EXPECT_EQ(m_area->Count(8), 0u);
    EXPECT_EQ(m_area->Taken(), 0);
    ASSERT_EQ(m_notify.events.size(), 1u);
    // The live process's payload arrives whole: 16383 + 5 = 16388 bytes.
    EXPECT_EQ(m_notify.events[0].bytes.size(), 16388u);
    EXPECT_EQ(Pending(), 0u);
}

// A peer of the same user cuts the shared object short while both ends map
// it: nothing crashes, the channel is logged once as broken and refused.
TEST_F(ProcCommunReceiverTest, AnAreaCutShortByAPeerBreaksTheChannelWithoutACrash)
{
    LProcCommunSend sender(m_name);
    sender.SendString(u"before");
    PumpFor(20);
    ASSERT_EQ(m_notify.events.size(), 1u);
    const HWND window = m_area->Window();
    const int fd = RawArea::OpenObject(m_name);
    ASSERT_GE(fd, 0);
    // 4096 bytes is far below the 20 + 983524 both ends map.
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    close(fd);
    LogWatch log;
    // A cut area counts as not connected; the sends after it deliver nothing, and the messages
    // posted below name slot 59, past the cut.
    EXPECT_FALSE(sender.IsConnected());
    sender.SendString(u"after");
    sender.SendInteger(3);
    LMemoryStream stream;
    stream.WriteBuffer("abc", 3);
    sender.SendStream(stream);
    // Messages that name slots past the cut reach the receiver too.
    for (UINT message : {0x402u, 0x403u, 0x405u}) {
        ASSERT_TRUE(PostMessageW(window, message, 4242, 59));
    }
    PumpFor(30);
    // Each end logs the cut once, however many sends and messages follow, and only the text sent
    // before the cut is ever delivered.
    EXPECT_EQ(log.Count(u"ProcCommun", u"cut short"), 2u) << "once for each end";
    ASSERT_EQ(m_notify.events.size(), 1u);
    m_receiver.reset();
}
