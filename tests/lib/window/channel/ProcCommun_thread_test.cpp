// Two receivers on two threads of one process share the process-wide buffer
// map while senders on two more threads stream to them.
#include "proccommun_peer.h"

#include "lib/window/channel/ProcCommun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace pctest;

namespace {

// Counts every stream it is handed. In good it counts only those whose bytes equal BytesOf for the
// same length and this receiver's seed, so a stream that carries chunks of the other sender's data
// (seed 1 against 2) counts only in received.
class CountingNotify : public LProcCommunNotifyEvent {
public:
    explicit CountingNotify(unsigned seed) : m_seed(seed) {}
    void OnProcStream(int, LStream* stream) override
    {
        std::string bytes(stream->GetSize(), '\0');
        stream->ReadBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
        if (bytes == BytesOf(bytes.size(), m_seed))
            ++good;
        ++received;
    }
    int good = 0;
    int received = 0;

private:
    unsigned m_seed;
};

// Each receiver is built on its own thread with its own parent window, so only that thread pumps
// its messages, while both use the process-wide buffer map. Sender i writes with seed i + 1, the
// seed its receiver expects.
TEST(ProcCommunThreadTest, ReceiversOnTwoThreadsReassembleTheirOwnStreams)
{
    if (!HasDisplay())
        GTEST_SKIP() << "no X display";
    constexpr int kStreams = 20;
    constexpr size_t kSize = 40000;  // two sent chunks and a posted one
    const std::u16string names[2] = {UniqueEndpoint("thread"), UniqueEndpoint("thread")};
    std::atomic<int> ready{0};
    std::atomic<bool> sendersDone{false};
    int good[2] = {0, 0};

    auto receive = [&](int i) {
        CWnd parent;
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"parent", WS_OVERLAPPED, 0, 0, 10, 10, 0, nullptr));
        CountingNotify notify(static_cast<unsigned>(i + 1));
        LProcCommunIncept receiver(names[i], &notify, parent.GetSafeHwnd());
        // Counted only after the receiver exists, so no sender starts before both names are
        // published.
        ++ready;
        // Stops only when all 20 streams have arrived and both senders have returned. Otherwise
        // the 60 s limit ends the wait, and good then shows how many were lost.
        PumpUntil([&] { return notify.received == kStreams && sendersDone; }, 60000);
        good[i] = notify.good;
    };
    auto send = [&](int i) {
        LProcCommunSend sender(names[i]);
        // Spins until the sender finds the receiver's published window.
        while (!sender.IsConnected())
            std::this_thread::yield();
        const std::string bytes = BytesOf(kSize, static_cast<unsigned>(i + 1));
        for (int n = 0; n < kStreams; ++n) {
            LMemoryStream stream;
            stream.WriteBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
            sender.SendStream(stream);
        }
    };

    std::thread receivers[2] = {std::thread(receive, 0), std::thread(receive, 1)};
    while (ready < 2)
        std::this_thread::yield();
    std::thread senders[2] = {std::thread(send, 0), std::thread(send, 1)};
    for (std::thread& t : senders)
        t.join();
    // Set only after both senders have returned, so a receiver can't stop while a send is still
    // going on.
    sendersDone = true;
    for (std::thread& t : receivers)
        t.join();
    EXPECT_EQ(good[0], kStreams);
    EXPECT_EQ(good[1], kStreams);
}

// Strings in order: counts those that match "s <i>" for the i-th one.
class OrderNotify : public LProcCommunNotifyEvent {
public:
    // Builds "s <received>" from the count before it is raised, so text i matches only as the i-th
    // arrival. A dropped or reordered string leaves inOrder below received.
    void OnProcString(int, std::u16string text) override
    {
        std::u16string want = u"s ";
        for (char c : std::to_string(received))
            want.push_back(static_cast<char16_t>(c));
        if (text == want)
            ++inOrder;
        ++received;
    }
    std::atomic<int> received{0};
    int inOrder = 0;
};

TEST(ProcCommunThreadTest, ASenderWaitingForFreeSlotsDropsNothing)
{
    if (!HasDisplay())
        GTEST_SKIP() << "no X display";
    constexpr int kStrings = 2000;
    const std::u16string name = UniqueEndpoint("flat");
    std::atomic<bool> ready{false};
    OrderNotify notify;
    std::thread receiving([&] {
        CWnd parent;
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"parent", WS_OVERLAPPED, 0, 0, 10, 10, 0, nullptr));
        LProcCommunIncept receiver(name, &notify, parent.GetSafeHwnd());
        ready = true;
        // Late, so that the sender finds every slot taken and has to wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PumpUntil([&] { return notify.received == kStrings; }, 120000);
    });
    while (!ready)
        std::this_thread::yield();
    // Made before the sender, so Count sees only records written by these sends.
    LogWatch log;
    {
        LProcCommunSend sender(name);
        ASSERT_TRUE(sender.IsConnected());
        for (int i = 0; i < kStrings; ++i) {
            const std::string text = "s " + std::to_string(i);
            sender.SendString(Wide(text));
        }
    }
    receiving.join();
    EXPECT_EQ(notify.received, kStrings);
    EXPECT_EQ(notify.inOrder, kStrings);
    // An empty source matches every source: no record from anywhere may report a missing slot.
    EXPECT_EQ(log.Count(u"", u"No free slot"), 0u);
}

}  // namespace
