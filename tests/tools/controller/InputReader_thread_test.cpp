/*
 * Tests CInputReader, which reads a descriptor and pushes whole lines into a CLineQueue, and it
 * also tests the queue's wake function. Writers feed a pipe in pieces, and Drain pops until the
 * queue reports Closed. The checks cover lines split across writes, a kept CR, empty and long
 * lines, a final line without a line feed, an overlong line that is dropped, a reader destroyed
 * while its input stays open, and a wake function replaced while a producer is running.
 */
#include "tools/controller/InputReader.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Takes every line until the queue closes or the time runs out.
std::vector<std::string> Drain(CLineQueue& queue, bool& closed)
{
    std::vector<std::string> lines;
    closed = false;
    // Each call empties the queue and returns true only on Closed. On Empty, Eventually calls
    // again later, and lines gathered on earlier calls stay in the vector.
    testsupport::Eventually([&] {
        for (;;) {
            std::string line;
            const CLineQueue::Take take = queue.Pop(line);
            if (take != CLineQueue::Take::Line) {
                closed = take == CLineQueue::Take::Closed;
                return closed;
            }
            lines.push_back(line);
        }
    });
    return lines;
}

void WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        // A pipe write may take fewer bytes than asked, so this loops. A failed ASSERT returns
        // only from WriteAll, not from the test.
        ASSERT_GT(wrote, 0);
        done += static_cast<size_t>(wrote);
    }
}

TEST(InputReaderThreadTest, LinesSplitAcrossWritesArriveWholeAndInOrder)
{
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    CLineQueue queue;
    std::atomic<int> wakes{0};
    // The wake is set before the reader exists, so every push and the final close are counted.
    queue.SetWake([&] { ++wakes; });
    {
        CInputReader reader(pipes[0], queue);
        std::thread writer([&] {
            // Pieces that cut lines, a CR LF line, an empty line, a long
            // line over several reads, and a last line without a line feed.
            const std::string pieces[] = {
                "open 1\nur", "l 1 file:///a\r\n", "\n", std::string(10000, 'x') + "\n", "quit"};
            // The pause between pieces makes separate reads likely, so lines really arrive cut at
            // arbitrary points.
            for (const std::string& piece : pieces) {
                WriteAll(pipes[1], piece);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // Closing the write end gives the reader end of input, which should deliver the
            // unterminated "quit" and then close the queue.
            close(pipes[1]);
        });
        bool closed = false;
        const std::vector<std::string> lines = Drain(queue, closed);
        writer.join();
        EXPECT_TRUE(closed);
        // Only LF ends a line, so the CR of a CR LF line stays in its text.
        EXPECT_EQ(lines,
                  (std::vector<std::string>{"open 1", "url 1 file:///a\r", "", std::string(10000, 'x'), "quit"}));
    }
    // One wake per line and one for the end.
    EXPECT_EQ(wakes.load(), 6);
    close(pipes[0]);
}

TEST(InputReaderThreadTest, AnOverlongLineIsSkippedAndTheNextOneKept)
{
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    CLineQueue queue;
    {
        CInputReader reader(pipes[0], queue);
        std::thread writer([&] {
            // The first line is one byte over the limit and is dropped up to its LF, while "close
            // 1" from the same write is kept. The next write sends exactly kMaxLineBytes, which is
            // still accepted, so the limit is inclusive.
            WriteAll(pipes[1], std::string(CInputReader::kMaxLineBytes + 1, 'y') + "\nclose 1\n");
            WriteAll(pipes[1], std::string(CInputReader::kMaxLineBytes, 'z') + "\n");
            close(pipes[1]);
        });
        bool closed = false;
        const std::vector<std::string> lines = Drain(queue, closed);
        writer.join();
        EXPECT_TRUE(closed);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "close 1");
        EXPECT_EQ(lines[1].size(), CInputReader::kMaxLineBytes);
    }
    close(pipes[0]);
}

TEST(InputReaderThreadTest, StopsWhileTheInputStaysOpen)
{
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    CLineQueue queue;
    // The reader is destroyed at the end of the block while the write end is still open, so its
    // destructor must stop a thread blocked on input. The check below bounds this to 3 s.
    const auto start = std::chrono::steady_clock::now();
    {
        CInputReader reader(pipes[0], queue);
        WriteAll(pipes[1], "init\n");
        std::vector<std::string> lines;
        testsupport::Eventually([&] {
            std::string line;
            if (queue.Pop(line) == CLineQueue::Take::Line)
                lines.push_back(line);
            return !lines.empty();
        });
        EXPECT_EQ(lines, std::vector<std::string>{"init"});
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // A reader that stops ends its queue.
    std::string line;
    EXPECT_EQ(queue.Pop(line), CLineQueue::Take::Closed);
    close(pipes[0]);
    close(pipes[1]);
}

// The old wake function sleeps 200 µs, so SetWake(nullptr) is likely to land during a call.
// replaced is set only after SetWake returns, so lateCalls stays 0 only if no call of the old
// function reaches its check after that return.
TEST(LineQueueThreadTest, AWakeFunctionReplacedIsNeverCalledAgain)
{
    CLineQueue queue;
    std::atomic<bool> replaced{false};
    std::atomic<int> lateCalls{0};
    std::atomic<int> calls{0};
    queue.SetWake([&] {
        ++calls;
        if (replaced)
            ++lateCalls;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    std::thread producer([&] {
        for (int i = 0; i < 200; ++i)
            queue.Push(std::to_string(i));
        queue.Close();
    });
    // Waiting for 10 calls makes the replacement happen while the producer is still pushing.
    while (calls < 10)
        std::this_thread::yield();
    queue.SetWake(nullptr);
    replaced = true;
    producer.join();
    EXPECT_EQ(lateCalls.load(), 0);

    std::string line;
    // Removing the wake function does not change what was pushed: all 200 lines are there in
    // order, followed by Closed.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(queue.Pop(line), CLineQueue::Take::Line);
        EXPECT_EQ(line, std::to_string(i));
    }
    EXPECT_EQ(queue.Pop(line), CLineQueue::Take::Closed);
}

}  // namespace
