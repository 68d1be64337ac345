// Two receivers on two threads of one process share the process-wide buffer
// map while senders on two more threads stream to them.
#include "proccommun_peer.h"

#include "lib/window/ProcCommun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace pctest;

namespace {

// Counts the streams it is given, and as good those whose bytes equal the BytesOf pattern for
// their length and this receiver's seed, so a stream reassembled wrongly or delivered to the other
// receiver fails the comparison.
class CountingNotify : public LProcCommunNotifyEvent {
public:
    explicit CountingNotify(unsigned seed) : m_seed(seed) {}
    void OnProcStream(int, LStream* stream) override {
        // The whole stream is read into a buffer of its size before the comparison.
        std::string bytes(stream->GetSize(), '\0');
        stream->ReadBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
        if (bytes == BytesOf(bytes.size(), m_seed)) ++good;
        ++received;
    }
    int good = 0;
    int received = 0;

private:
    unsigned m_seed;
};

TEST(ProcCommunThreadTest, ReceiversOnTwoThreadsReassembleTheirOwnStreams) {
    if (!HasDisplay()) GTEST_SKIP() << "no X display";
    constexpr int kStreams = 20;
    constexpr size_t kSize = 40000;  // two sent chunks and a posted one
    const std::u16string names[2] = {UniqueEndpoint("thread"), UniqueEndpoint("thread")};
    std::atomic<int> ready{0};
    std::atomic<bool> sendersDone{false};
    // Written by each receiver thread into its own slot and read only after the threads are
    // joined.
    int good[2] = {0, 0};

    auto receive = [&](int i) {
        CWnd parent;
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"parent", WS_OVERLAPPED, 0, 0, 10, 10, 0, nullptr));
        // Seed i + 1 matches the seed sender i uses, tying each receiver to its own sender.
        CountingNotify notify(static_cast<unsigned>(i + 1));
        LProcCommunIncept receiver(names[i], &notify, parent.GetSafeHwnd());
        ++ready;
        // The receiver keeps pumping until all of its streams have arrived and the senders have
        // finished.
        PumpUntil([&] { return notify.received == kStreams && sendersDone; }, 60000);
        good[i] = notify.good;
    };
    auto send = [&](int i) {
        LProcCommunSend sender(names[i]);
        while (!sender.IsConnected()) std::this_thread::yield();
        const std::string bytes = BytesOf(kSize, static_cast<unsigned>(i + 1));
        for (int n = 0; n < kStreams; ++n) {
            LMemoryStream stream;
            stream.WriteBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
            sender.SendStream(stream);
        }
    };

    std::thread receivers[2] = {std::thread(receive, 0), std::thread(receive, 1)};
    while (ready < 2) std::this_thread::yield();
    std::thread senders[2] = {std::thread(send, 0), std::thread(send, 1)};
    for (std::thread& t : senders) t.join();
    // Set only after both senders are joined, so no receiver stops while a stream may still be
    // coming.
    sendersDone = true;
    for (std::thread& t : receivers) t.join();
    EXPECT_EQ(good[0], kStreams);
    EXPECT_EQ(good[1], kStreams);
}

}  // namespace
