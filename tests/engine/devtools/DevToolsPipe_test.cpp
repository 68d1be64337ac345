// The DevTools pipe over plain pipes, the test playing Chromium's part.
#include "engine/devtools/DevToolsPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using cef::DevToolsPipe;
using Messages = std::vector<std::string>;

// A DevToolsPipe wired to two pipes whose other ends the test holds:
// commandsIn_ reads what the pipe sends, repliesOut_ writes what it reads.
class DevToolsPipeTest : public ::testing::Test {
protected:
    // Message limit, in bytes, for the pipe that SetUp opens.
    static constexpr size_t kLimit = 1000;

    // Restoring the default SIGPIPE action means that a SIGPIPE which escaped DevToolsPipe would
    // kill the test process instead of passing unnoticed.
    void SetUp() override
    {
        // A SIGPIPE that escaped the pipe would end this process.
        signal(SIGPIPE, SIG_DFL);
        Open(kLimit);
    }
    void TearDown() override { CloseEnds(); }

    // (Re)wires pipe_ with the given message limit; commandPipeSize > 0 shrinks
    // the command pipe's capacity to that many bytes.
    void Open(size_t limit, int commandPipeSize = 0)
    {
        // Open may run again inside a test, so the test's old ends are closed before new pipes
        // replace them.
        CloseEnds();
        int commands[2];
        int replies[2];
        ASSERT_EQ(pipe2(commands, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(replies, O_CLOEXEC), 0);
        if (commandPipeSize > 0) {
            // The kernel may round the requested size up, so the size it returns is stored and
            // later used to compute how much of a send fits.
            commandCapacity_ = fcntl(commands[1], F_SETPIPE_SZ, commandPipeSize);
            ASSERT_GT(commandCapacity_, 0);
        }
        commandsIn_ = commands[0];
        repliesOut_ = replies[1];
        // The pipe writes commands into commands[1], which the test reads from commands[0]; the
        // test writes replies into replies[1], which the pipe reads from replies[0].
        pipe_ = DevToolsPipe(commands[1], replies[0], limit);
        ASSERT_TRUE(pipe_.IsOpen()) << pipe_.Error();
    }

    // Closing is idempotent: each end is reset to -1, so TearDown after a test that already closed
    // an end does nothing twice.
    void CloseEnds()
    {
        CloseCommandsIn();
        CloseRepliesOut();
    }
    void CloseCommandsIn()
    {
        if (commandsIn_ >= 0) {
            close(commandsIn_);
            commandsIn_ = -1;
        }
    }
    void CloseRepliesOut()
    {
        if (repliesOut_ >= 0) {
            close(repliesOut_);
            repliesOut_ = -1;
        }
    }

    // The descriptor blocks, and every reply in these tests is small enough to fit in the pipe, so
    // one write must take all the bytes.
    void Reply(const std::string& bytes)
    {
        ASSERT_EQ(write(repliesOut_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Everything the pipe has written so far, read without blocking.
    std::string DrainCommands()
    {
        // Non-blocking mode makes read return -1 with EAGAIN when the pipe is empty, instead of
        // waiting; the loop also stops on end of file (0).
        fcntl(commandsIn_, F_SETFL, fcntl(commandsIn_, F_GETFL) | O_NONBLOCK);
        std::string all;
        char buffer[65536];
        for (;;) {
            const ssize_t n = read(commandsIn_, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            all.append(buffer, static_cast<size_t>(n));
        }
        return all;
    }

    DevToolsPipe pipe_;
    int commandsIn_ = -1;
    int repliesOut_ = -1;
    // Stays 0 unless Open was given a commandPipeSize.
    int commandCapacity_ = 0;
};

// afterEach[i] lists the messages expected after chunk i; for example, in "split inside" the first
// chunk yields none, because a partial message stays buffered until its NUL arrives.
TEST_F(DevToolsPipeTest, SplitsMessagesAtNulWhateverTheChunks)
{
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<Messages> afterEach;
    };
    using namespace std::string_literals;
    // A NUL at the very start ends an empty message, so "\0x\0" yields "" and then "x".
    const std::vector<Case> cases = {
        {"one chunk", {"{\"id\":1}\0{\"id\":2}\0"s}, {{"{\"id\":1}", "{\"id\":2}"}}},
        {"split inside", {"{\"id\""s, ":1}\0{"s, "\"id\":2}\0"s}, {{}, {"{\"id\":1}"}, {"{\"id\":2}"}}},
        {"NUL alone", {"abc"s, "\0"s}, {{}, {"abc"}}},
        {"UTF-8 kept", {"\"\xe4\xbd\xa0\xe5\xa5\xbd\"\0"s}, {{"\"\xe4\xbd\xa0\xe5\xa5\xbd\""}}},
        {"empty message", {"\0x\0"s}, {{"", "x"}}},
    };
    // The cases share one pipe_, so each case ends on a NUL; bytes left over would otherwise leak
    // into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            Reply(c.chunks[i]);
            Messages got;
            EXPECT_TRUE(pipe_.ReadAvailable(got)) << pipe_.Error();
            EXPECT_EQ(got, c.afterEach[i]) << "after chunk " << i;
        }
    }
    Messages none;
    EXPECT_TRUE(pipe_.ReadAvailable(none));
    EXPECT_TRUE(none.empty());
}

// The pipe has room for both sends, so both are written at once and nothing is left pending.
TEST_F(DevToolsPipeTest, SendTerminatesEachMessageAndKeepsOrder)
{
    ASSERT_TRUE(pipe_.Send("{\"id\":1,\"method\":\"Browser.getVersion\"}"));
    ASSERT_TRUE(pipe_.Send("{\"id\":2}"));
    EXPECT_FALSE(pipe_.HasPendingWrites());
    using namespace std::string_literals;
    EXPECT_EQ(DrainCommands(), "{\"id\":1,\"method\":\"Browser.getVersion\"}\0{\"id\":2}\0"s);
}

TEST_F(DevToolsPipeTest, RefusesMessagesThatWouldBreakFramingButStaysUsable)
{
    using namespace std::string_literals;
    // A NUL inside a message would split it in two for the reader, so Send refuses it.
    EXPECT_FALSE(pipe_.Send("{\"a\":1}\0{\"b\":2}"s));
    EXPECT_NE(pipe_.Error().find("NUL"), std::string::npos) << pipe_.Error();
    // The limit is inclusive: kLimit + 1 bytes is refused and exactly kLimit bytes is accepted.
    EXPECT_FALSE(pipe_.Send(std::string(kLimit + 1, 'x')));
    EXPECT_NE(pipe_.Error().find("limit"), std::string::npos) << pipe_.Error();
    EXPECT_TRUE(pipe_.Send(std::string(kLimit, 'y')));
    EXPECT_TRUE(pipe_.IsOpen());
    // The two refused sends wrote nothing; only the accepted message and its NUL reach the peer.
    EXPECT_EQ(DrainCommands(), std::string(kLimit, 'y') + '\0');
}

// A message longer than the limit kills the pipe even before its NUL arrives, as the unterminated
// case shows.
TEST_F(DevToolsPipeTest, IncomingMessageOverTheLimitMarksDead)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool alive;
    };
    const std::vector<Case> cases = {
        {"exactly the limit", std::string(kLimit, 'a') + '\0', true},
        {"one over, complete", std::string(kLimit + 1, 'a') + '\0', false},
        {"one over, unterminated", std::string(kLimit + 1, 'a'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pipe for each case, since a failing case leaves pipe_ dead.
        Open(kLimit);
        Reply(c.bytes);
        Messages got;
        EXPECT_EQ(pipe_.ReadAvailable(got), c.alive) << pipe_.Error();
        EXPECT_EQ(pipe_.IsOpen(), c.alive);
        if (c.alive) {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].size(), kLimit);
        } else {
            EXPECT_TRUE(got.empty());
            EXPECT_NE(pipe_.Error().find("exceeds"), std::string::npos) << pipe_.Error();
            EXPECT_EQ(pipe_.ReadFd(), -1);
            EXPECT_FALSE(pipe_.Send("{}"));
        }
    }
}

// The complete message is handed back while ReadAvailable still reports failure; the unterminated
// tail "{\"id\":8,\"res" is dropped.
TEST_F(DevToolsPipeTest, EndOfFileHandsBackCompleteMessagesThenDies)
{
    using namespace std::string_literals;
    Reply("{\"id\":7}\0{\"id\":8,\"res"s);
    CloseRepliesOut();
    Messages got;
    EXPECT_FALSE(pipe_.ReadAvailable(got));
    EXPECT_EQ(got, Messages{"{\"id\":7}"});
    EXPECT_NE(pipe_.Error().find("closed its output"), std::string::npos) << pipe_.Error();
    EXPECT_FALSE(pipe_.IsOpen());
    EXPECT_EQ(pipe_.ReadFd(), -1);
    EXPECT_EQ(pipe_.WriteFd(), -1);
    EXPECT_FALSE(pipe_.Send("{}"));
    // Once the pipe is dead, reads fail and leave got as it was.
    EXPECT_FALSE(pipe_.ReadAvailable(got));
    EXPECT_EQ(got.size(), 1u);
}

TEST_F(DevToolsPipeTest, ReaderGoneMarksDeadWithoutSignal)
{
    // With no reader left, the write in Send gets EPIPE and raises SIGPIPE.
    CloseCommandsIn();
    EXPECT_FALSE(pipe_.Send("{\"id\":1}"));
    EXPECT_NE(pipe_.Error().find("command input"), std::string::npos) << pipe_.Error();
    EXPECT_FALSE(pipe_.IsOpen());
    // The SIGPIPE the write raised was taken back, not left pending.
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGPIPE), 0) << "SIGPIPE left blocked";
}

TEST_F(DevToolsPipeTest, FullPipeQueuesWithoutBlockingAndFlushesInOrder)
{
    // With the command pipe shrunk to 4096 bytes, a 300000-byte message cannot fit, so Send must
    // queue the rest.
    Open(DevToolsPipe::kDefaultMessageLimit, 4096);
    std::string first(300000, 'a');
    // Marker bytes at both ends reveal truncation or reordering.
    first[0] = '<';
    first.back() = '>';
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(pipe_.Send(first));
    ASSERT_TRUE(pipe_.Send("{\"id\":2}"));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << "Send blocked";
    EXPECT_TRUE(pipe_.HasPendingWrites());
    // Pending bytes are everything queued minus what fit into the pipe: 300000 + 1 NUL + 9 for
    // "{\"id\":2}" and its NUL; with a capacity of 4096 that gives 300010 − 4096 = 295914.
    EXPECT_EQ(pipe_.PendingBytes(), first.size() + 1 + 9 - static_cast<size_t>(commandCapacity_));
    // Nobody reads the pipe, so the timed flush must give up with the queue intact and the pipe
    // still open.
    EXPECT_FALSE(pipe_.FlushFor(20)) << "nobody reads: the flush must time out";
    EXPECT_TRUE(pipe_.IsOpen());

    std::string received;
    // Each round frees at most one pipe's worth of space, about 73 rounds at 4096 bytes; the cap
    // of 10000 keeps a stalled flush from looping forever.
    for (int round = 0; round < 10000 && pipe_.HasPendingWrites(); ++round) {
        received += DrainCommands();
        ASSERT_TRUE(pipe_.FlushAvailable()) << pipe_.Error();
    }
    received += DrainCommands();
    EXPECT_FALSE(pipe_.HasPendingWrites());
    EXPECT_EQ(pipe_.PendingBytes(), 0u);
    // EXPECT_TRUE on == keeps a failure from printing 300 KB strings.
    EXPECT_TRUE(received == first + '\0' + "{\"id\":2}" + '\0') << "bytes lost or reordered";
}

TEST_F(DevToolsPipeTest, LargeMessageArrivesOverSeveralReads)
{
    Open(DevToolsPipe::kDefaultMessageLimit);
    // Without non-blocking writes, a single thread writing 3 MiB into a pipe it also drains would
    // block forever.
    fcntl(repliesOut_, F_SETFL, fcntl(repliesOut_, F_GETFL) | O_NONBLOCK);
    // 3 << 20 is 3145728 bytes, far more than a pipe holds, so the message arrives over many
    // reads; the first byte of each 4096-byte block cycles through A to Z, so a block that is
    // shifted or repeated changes the content.
    std::string message(3 << 20, 'm');
    for (size_t i = 0; i < message.size(); i += 4096) {
        message[i] = static_cast<char>('A' + (i / 4096) % 26);
    }
    const std::string bytes = message + '\0' + "tail" + '\0';
    size_t written = 0;
    Messages got;
    int reads = 0;
    // The cap on reads ends the loop if the messages never complete.
    while (got.size() < 2 && reads < 100000) {
        if (written < bytes.size()) {
            const ssize_t n = write(repliesOut_, bytes.data() + written, bytes.size() - written);
            if (n > 0) {
                written += static_cast<size_t>(n);
            }
        }
        ASSERT_TRUE(pipe_.ReadAvailable(got)) << pipe_.Error();
        ++reads;
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0] == message) << "the large message was altered";
    EXPECT_EQ(got[1], "tail");
}

TEST_F(DevToolsPipeTest, ClosingCommandInputSignalsEndButKeepsReading)
{
    // The test's read must see end of file; sending then fails, yet replies are still read.
    pipe_.CloseCommandInput();
    char byte;
    EXPECT_EQ(read(commandsIn_, &byte, 1), 0) << "the peer must see end of file";
    EXPECT_FALSE(pipe_.Send("{}"));
    EXPECT_NE(pipe_.Error().find("command input is closed"), std::string::npos) << pipe_.Error();
    using namespace std::string_literals;
    Reply("{\"id\":3}\0"s);
    Messages got;
    EXPECT_TRUE(pipe_.ReadAvailable(got));
    EXPECT_EQ(got, Messages{"{\"id\":3}"});
}

// A default-constructed pipe was never opened, so each call fails.
TEST(DevToolsPipeClosedTest, EveryCallFailsOnAPipeThatIsNotOpen)
{
    DevToolsPipe pipe;
    Messages got;
    EXPECT_FALSE(pipe.Send("{}"));
    EXPECT_FALSE(pipe.FlushAvailable());
    EXPECT_FALSE(pipe.FlushFor(0));
    EXPECT_FALSE(pipe.ReadAvailable(got));
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(pipe.Error(), "DevTools pipe is not open");
    EXPECT_EQ(pipe.ReadFd(), -1);
}

}  // namespace
