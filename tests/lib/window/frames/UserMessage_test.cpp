// User messages of frame windows: the direct call on the window's thread,
// the ring path through posted messages, slot reuse and refused slots.
#include "frameobject_test_support.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/window/frames/FrameObject.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

using frametest::LastLogRecord;
using frametest::PumpFor;
using frametest::PumpUntil;
using frametest::RawClient;

// What one OnUserMessage call saw.
struct Delivery {
    int command = 0;
    // A copy of the list, kept after the call returns.
    LVariantList params;
    // The addresses the handler received. They tell the caller's own objects (direct call) apart
    // from the ring's objects (posted path).
    const LVariantList* paramsAt = nullptr;
    const LMemoryStream* streamAt = nullptr;
    uint64_t size = 0;
    // Size and position are read before copying. The bytes start at the memory's beginning,
    // whatever the position.
    uint64_t position = 0;
    std::vector<BYTE> bytes;
};

class UserFrame : public LFrameObject {
public:
    using LFrameObject::LFrameObject;
    std::vector<Delivery> deliveries;
    std::function<void()> thrower;

    void OnUserMessage(int command, LVariantList* params, LMemoryStream* stream) override
    {
        Delivery d;
        d.command = command;
        d.params = *params;
        d.paramsAt = params;
        d.streamAt = stream;
        d.size = stream->GetSize();
        d.position = stream->GetPosition();
        // An empty stream's memory is never read.
        if (d.size != 0)
            d.bytes.assign(stream->GetMemory(), stream->GetMemory() + d.size);
        deliveries.push_back(std::move(d));
        // The thrower runs only after the delivery is recorded, so a throwing case still leaves
        // its entry.
        if (thrower)
            thrower();
    }
};

// A 10-byte stream (0..9) positioned at 3.
void FillStream(LMemoryStream& stream, BYTE first = 0)
{
    // The byte arithmetic wraps past 255. The tests pass 0, 1, 10, 50 and 100, so all ten values
    // stay distinct.
    for (BYTE i = 0; i < 10; ++i) {
        const BYTE b = static_cast<BYTE>(first + i);
        stream.Write(&b, 1);
    }
    // A position of 3 rather than 0 shows whether a delivery keeps the caller's position or
    // rewinds.
    stream.SetPosition(3);
}

// The slot of the next queued user message, -1 when none waits.
long PeekSlot(HWND hwnd)
{
    MSG msg;
    // PM_NOREMOVE leaves the message queued, so pumping still delivers it. Its lParam is the ring
    // slot.
    if (!PeekMessageW(&msg, hwnd, LFrameObject::kUserMessage, LFrameObject::kUserMessage, PM_NOREMOVE))
        return -1;
    return static_cast<long>(msg.lParam);
}

// Hands over the numbers from..from+count-1 in turn, each as a list of the
// number and a 4-byte stream holding it, with command (-1: the number).
void SendNumbers(LFrameObject& frame, int from, int count, int command, bool post)
{
    for (int n = from; n < from + count; ++n) {
        LVariantList params{LVariant(n)};
        LMemoryStream stream;
        // The int's raw bytes in native order, which StreamedNumber reads back.
        stream.Write(&n, sizeof n);
        // With -1, each message's command is its own number, so a delivery shows which post it
        // came from even when its slot holds newer values.
        const int c = command < 0 ? n : command;
        if (post) {
            frame.PostUserMessage(c, params, stream);
        } else {
            frame.UserMessage(c, params, stream);
        }
    }
}

// The number a SendNumbers stream holds, -1 for an empty stream.
int StreamedNumber(const Delivery& d)
{
    int n = -1;
    // Any other size, including 0 after the stream went to another delivery, gives -1.
    if (d.bytes.size() == sizeof n)
        std::memcpy(&n, d.bytes.data(), sizeof n);
    return n;
}

class UserMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FRAMETEST_REQUIRE_DISPLAY();
        client = std::make_unique<RawClient>();
        // A 40 x 40 window of a foreign client serves as parent. The frame does not follow it, and
        // no input is needed here.
        frame = std::make_unique<UserFrame>(client->CreateWindow(0, 0, 40, 40), false);
        ASSERT_TRUE(frame->Create());
    }
    void TearDown() override
    {
        frame.reset();
        // Dispatches whatever is still queued for the destroyed frame's window, so it cannot reach
        // the next test.
        frametest::PumpWaiting();
    }
    std::unique_ptr<RawClient> client;
    std::unique_ptr<UserFrame> frame;
};

TEST_F(UserMessageTest, SameThreadCallsTheHandlerAtOnce)
{
    LVariantList params{LVariant(7), LVariant(u"x")};
    LMemoryStream stream;
    FillStream(stream);
    frame->UserMessage(12, params, stream);
    ASSERT_EQ(frame->deliveries.size(), 1u);
    const Delivery& d = frame->deliveries[0];
    EXPECT_EQ(d.command, 12);
    EXPECT_EQ(d.paramsAt, &params);  // the caller's own objects
    EXPECT_EQ(d.streamAt, &stream);
    EXPECT_EQ(stream.GetSize(), 10u);
    EXPECT_EQ(stream.GetPosition(), 3u);
    EXPECT_EQ(params.size(), 2u);
    // Nothing was also queued: pumping brings no second delivery.
    PumpFor(30);
    EXPECT_EQ(frame->deliveries.size(), 1u);
}

TEST_F(UserMessageTest, SingleValueFormsMakeListsOfOneOrNone)
{
    // An empty variant becomes an empty list, one value becomes a list of one, and a list passes
    // through unchanged. None of these forms carries a stream, hence size 0.
    frame->UserMessage(1, LVariant());
    frame->UserMessage(2, LVariant(5));
    LVariantList two{LVariant(1), LVariant(2)};
    frame->UserMessage(3, two);
    ASSERT_EQ(frame->deliveries.size(), 3u);
    EXPECT_TRUE(frame->deliveries[0].params.empty());
    ASSERT_EQ(frame->deliveries[1].params.size(), 1u);
    EXPECT_EQ(frame->deliveries[1].params[0].AsInt(), 5);
    EXPECT_EQ(frame->deliveries[2].params.size(), 2u);
    for (const Delivery& d : frame->deliveries)
        EXPECT_EQ(d.size, 0u);
}

TEST_F(UserMessageTest, DirectCallExceptionsAreLogged)
{
    LVariantList params{LVariant(7)};
    std::u16string values;
    // Both expected texts are built from the same list text, so the test does not hard-code how a
    // list prints.
    VariantListToText(params, values);
    struct Case {
        std::function<void()> thrower;
        std::u16string text;
    } cases[] = {
        {[] { throw std::runtime_error("bad page"); },
         u"An std exception error!command:-4 value:" + values + u" excption:bad page"},
        {[] { throw 1; }, u"An unknown exception error!command:-4 value:" + values},
    };
    for (const Case& c : cases) {
        frame->thrower = c.thrower;
        frame->UserMessage(-4, params);
        // LastLogRecord reads the ring entry just before the current index, so each case sees its
        // own log line.
        const LLogRecord record = LastLogRecord();
        EXPECT_EQ(record.kind, 2);
        EXPECT_EQ(record.source, u"LFrameObject::UserMessage");
        EXPECT_EQ(record.text, c.text);
    }
}

TEST_F(UserMessageTest, NothingWithoutAWindow)
{
    // Never created, so it has no window. Neither call delivers anything or touches the stream,
    // unlike the posted path, which empties it.
    UserFrame orphan;
    LVariantList params{LVariant(1)};
    LMemoryStream stream;
    FillStream(stream);
    orphan.UserMessage(1, params, stream);
    orphan.PostUserMessage(1, params, stream);
    EXPECT_TRUE(orphan.deliveries.empty());
    EXPECT_EQ(stream.GetSize(), 10u);
    EXPECT_EQ(stream.GetPosition(), 3u);
}

TEST_F(UserMessageTest, PostedOnTheOwnThreadRunsFromTheLoop)
{
    LVariantList params{LVariant(3)};
    LMemoryStream stream;
    FillStream(stream, 100);
    frame->PostUserMessage(8, params, stream);
    EXPECT_TRUE(frame->deliveries.empty());
    EXPECT_EQ(stream.GetSize(), 0u);  // moved into the ring
    EXPECT_EQ(params.size(), 1u);     // copied
    // The slot is read before pumping so the message can be posted again by hand.
    const long slot = PeekSlot(frame->GetHandle());
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(PumpUntil([&] { return frame->deliveries.size() == 1; }));
    const Delivery& d = frame->deliveries[0];
    EXPECT_EQ(d.command, 8);
    ASSERT_EQ(d.params.size(), 1u);
    EXPECT_EQ(d.params[0].AsInt(), 3);
    EXPECT_EQ(d.size, 10u);
    EXPECT_EQ(d.position, 3u);
    EXPECT_EQ(d.bytes[0], 100);

    // Delivered again by hand: the slot kept its list, its stream is empty.
    ASSERT_TRUE(PostMessageW(frame->GetHandle(), LFrameObject::kUserMessage, 9, slot));
    ASSERT_TRUE(PumpUntil([&] { return frame->deliveries.size() == 2; }));
    EXPECT_EQ(frame->deliveries[1].command, 9);
    ASSERT_EQ(frame->deliveries[1].params.size(), 1u);
    EXPECT_EQ(frame->deliveries[1].params[0].AsInt(), 3);
    EXPECT_EQ(frame->deliveries[1].size, 0u);
}

TEST_F(UserMessageTest, SlotsOutsideTheRingAreRefused)
{
    // The ring holds slots 0 through 999. 1000 is one past the end, -1 and INT32_MIN are negative,
    // and 0x7FFFFFFF is far beyond; none may be delivered.
    for (LPARAM slot : {LPARAM{1000}, LPARAM{-1}, LPARAM{0x7FFFFFFF}, LPARAM{INT32_MIN}}) {
        ASSERT_TRUE(PostMessageW(frame->GetHandle(), LFrameObject::kUserMessage, 1, slot));
    }
    // Any client of the display can post it as a client message too.
    client->SendClientMessage(frame->GetHandle(), "L_WIN32_POST", LFrameObject::kUserMessage, 1, -1);
    client->SendClientMessage(frame->GetHandle(), "L_WIN32_POST", LFrameObject::kUserMessage, 1, 1000);
    PumpFor(100);
    EXPECT_TRUE(frame->deliveries.empty());
}

TEST_F(UserMessageTest, RingWrapsAfterAThousandSlots)
{
    // The ring's position depends on earlier tests, so every later slot is checked relative to
    // this first one.
    LVariantList none;
    frame->PostUserMessage(0, none);
    const long first = PeekSlot(frame->GetHandle());
    ASSERT_GE(first, 0);
    ASSERT_LT(first, 1000);
    ASSERT_TRUE(PumpUntil([&] { return frame->deliveries.size() == 1; }));
    bool sawZero = first == 0;
    for (int k = 1; k <= 1000; ++k) {
        LVariantList params{LVariant(k)};
        frame->PostUserMessage(k, params);
        const long slot = PeekSlot(frame->GetHandle());
        // For example, with first = 997, k = 3 gives slot 0 and k = 1000 gives 997 again. Each
        // message is delivered before the next is posted, so no slot is overwritten while still
        // waiting.
        ASSERT_EQ(slot, (first + k) % 1000) << k;
        sawZero = sawZero || slot == 0;
        ASSERT_TRUE(PumpUntil([&] { return frame->deliveries.size() == static_cast<size_t>(k) + 1; }));
        ASSERT_EQ(frame->deliveries.back().command, k);
        ASSERT_EQ(frame->deliveries.back().params[0].AsInt(), k);
    }
    // Shows the index wrapped to 0 rather than growing past 999.
    EXPECT_TRUE(sawZero);
}

// ---- From other threads -------------------------------------------------------------------

class UserMessageThreadTest : public UserMessageTest {};

TEST_F(UserMessageThreadTest, AnotherThreadMovesTheStreamIntoTheRing)
{
    LVariantList params{LVariant(42), LVariant(u"page")};
    LMemoryStream stream;
    FillStream(stream, 10);
    // From another thread, UserMessage takes the ring path instead of calling the handler.
    std::thread sender([&] { frame->UserMessage(5, params, stream); });
    sender.join();
    // The caller's stream is empty at once; the handler has not run yet.
    EXPECT_EQ(stream.GetSize(), 0u);
    EXPECT_EQ(stream.GetPosition(), 0u);
    EXPECT_EQ(params.size(), 2u);
    EXPECT_TRUE(frame->deliveries.empty());

    ASSERT_TRUE(PumpUntil([&] { return frame->deliveries.size() == 1; }));
    const Delivery& d = frame->deliveries[0];
    EXPECT_EQ(d.command, 5);
    // The handler received the ring's list, not the caller's.
    EXPECT_NE(d.paramsAt, &params);
    ASSERT_EQ(d.params.size(), 2u);
    EXPECT_EQ(d.params[0].AsInt(), 42);
    EXPECT_EQ(d.size, 10u);
    // The position of 3 survives the move into the ring.
    EXPECT_EQ(d.position, 3u);
    ASSERT_EQ(d.bytes.size(), 10u);
    for (BYTE i = 0; i < 10; ++i)
        EXPECT_EQ(d.bytes[i], 10 + i);
}

TEST_F(UserMessageThreadTest, TwoPostsUseTwoSlotsInOrder)
{
    // The window's thread pumps nothing until both posts are queued. It then removes and
    // dispatches them itself.
    std::thread sender([&] {
        for (BYTE first : {BYTE{1}, BYTE{50}}) {
            LVariantList none;
            LMemoryStream stream;
            FillStream(stream, first);
            frame->UserMessage(first, none, stream);
        }
    });
    sender.join();
    MSG queued[2];
    for (MSG& m : queued) {
        ASSERT_TRUE(
            PeekMessageW(&m, frame->GetHandle(), LFrameObject::kUserMessage, LFrameObject::kUserMessage, PM_REMOVE));
    }
    // Consecutive posts take consecutive slots, modulo 1000.
    EXPECT_EQ(queued[1].lParam, (queued[0].lParam + 1) % 1000);
    for (const MSG& m : queued)
        DispatchMessageW(&m);
    ASSERT_EQ(frame->deliveries.size(), 2u);
    EXPECT_EQ(frame->deliveries[0].command, 1);
    EXPECT_EQ(frame->deliveries[1].command, 50);
    EXPECT_EQ(frame->deliveries[0].bytes[0], 1);
    EXPECT_EQ(frame->deliveries[1].bytes[0], 50);
    EXPECT_TRUE(frame->deliveries[0].params.empty());
}

// Several threads post at once while the window's thread delivers: every
// message arrives once, with its own list and stream.
TEST_F(UserMessageThreadTest, ConcurrentSendersKeepTheirSlotsApart)
{
    constexpr int kThreads = 4;
    // At most 4 × 200 = 800 messages are in flight, so no slot is reused before its delivery.
    constexpr int kEach = 200;  // fewer than the ring's slots in flight
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        // The command names the sender, and the values are t × 10000 + i. For example, sender 2's
        // fifth message carries 20004.
        senders.emplace_back([&, t] { SendNumbers(*frame, t * 10000, kEach, t, false); });
    }
    // Pumping runs while the senders are still posting. If the limit passes first, a second wait
    // after the joins settles it.
    const bool all = PumpUntil([&] { return frame->deliveries.size() == kThreads * kEach; });
    for (std::thread& s : senders)
        s.join();
    ASSERT_TRUE(all || PumpUntil([&] { return frame->deliveries.size() == kThreads * kEach; }));
    std::vector<int> next(kThreads, 0);
    for (const Delivery& d : frame->deliveries) {
        ASSERT_GE(d.command, 0);
        ASSERT_LT(d.command, kThreads);
        ASSERT_EQ(d.params.size(), 1u);
        const int value = d.params[0].AsInt();
        EXPECT_EQ(StreamedNumber(d), value);
        // Each sender's messages arrive in its own order.
        EXPECT_EQ(value, d.command * 10000 + next[d.command]);
        ++next[d.command];
    }
}

// More than a thousand messages in flight: the oldest slots are overwritten
// and their deliveries see the newer values; the stream goes to the first
// delivery that takes the slot.
TEST_F(UserMessageThreadTest, OverwrittenSlotsDeliverTheNewerValues)
{
    // Every post happens before any pumping, so post 1000 lands in the same slot as post 0.
    constexpr int kCount = 1001;
    std::thread sender([&] { SendNumbers(*frame, 0, kCount, -1, false); });
    sender.join();
    ASSERT_TRUE(PumpUntil([&] { return frame->deliveries.size() == kCount; }));
    const Delivery& first = frame->deliveries.front();
    const Delivery& last = frame->deliveries.back();
    EXPECT_EQ(first.command, 0);
    EXPECT_EQ(first.params[0].AsInt(), kCount - 1);  // the slot's newer list
    EXPECT_EQ(StreamedNumber(first), kCount - 1);
    EXPECT_EQ(last.command, kCount - 1);
    EXPECT_EQ(last.params[0].AsInt(), kCount - 1);
    EXPECT_EQ(last.size, 0u);  // its stream went to the first delivery
    // The second slot was not overwritten, so it keeps its own value of 1.
    EXPECT_EQ(frame->deliveries[1].params[0].AsInt(), 1);
}

// A sender that laps the ring while the window's thread delivers: each
// delivery takes a list and a stream written together.
TEST_F(UserMessageThreadTest, LappingSenderNeverTearsASlot)
{
    // 2500 posts lap the ring two and a half times while the window's thread delivers.
    constexpr int kCount = 2500;
    std::thread sender([&] { SendNumbers(*frame, 0, kCount, -1, true); });
    const bool all = PumpUntil([&] { return frame->deliveries.size() == kCount; });
    sender.join();
    ASSERT_TRUE(all || PumpUntil([&] { return frame->deliveries.size() == kCount; }));
    for (const Delivery& d : frame->deliveries) {
        ASSERT_EQ(d.params.size(), 1u);
        // Deliveries whose stream went to an earlier delivery are skipped. Every other one must
        // hold the same number in its list and its stream.
        if (d.size != 0) {
            EXPECT_EQ(StreamedNumber(d), d.params[0].AsInt());
        }
    }
}

}  // namespace
