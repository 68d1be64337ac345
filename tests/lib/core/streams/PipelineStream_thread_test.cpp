// The pipeline stream between two threads. Suites are named ...ThreadTest so
// that they also run under ThreadSanitizer.
#include "lib/core/streams/PipelineStream.h"

#include "tests/lib/core/streams/stream_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace {

using streamtest::PatternBytes;
using streamtest::Thrown;

// The block-freeing test needs three blocks for 3,000,000 bytes and reads across the first two
// block boundaries.
constexpr uint32_t kBlock = LPipelineStream::kBlockSize;
// Each constant is compared for equality with what Thrown returns, so it must match the whole
// exception text.
constexpr const char* kOneCopy = "The pipe object can have only one copy of";
constexpr const char* kNoSize = "ERROR:LPipelineStream data size is not set,can not write.";
constexpr const char* kReadAborted = "The pipeline data write error occurs, the read process is aborted.";
constexpr const char* kWriteAborted = "Pipeline data read error has occurred, the writing process is aborted.";

// Writes bytes in pieces whose sizes come from a fixed seed.
void WriteInPieces(LPipelineStream& writer, const std::string& bytes, uint32_t seed)
{
    // A fixed seed repeats the same piece sizes on every run, so a failure can be reproduced;
    // pieces run from 1 to 300000 bytes and are cut to what is left.
    std::mt19937 random(seed);
    std::uniform_int_distribution<uint32_t> pieceSize(1, 300000);
    for (size_t at = 0; at < bytes.size();) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(pieceSize(random), bytes.size() - at));
        // On failure, ASSERT_EQ leaves only this helper, so the caller's loop or thread goes on.
        ASSERT_EQ(writer.Write(bytes.data() + at, n), n);
        at += n;
    }
}

TEST(PipelineStreamThreadTest, ThreeMillionBytesArriveIntactBetweenTwoThreads)
{
    const std::string bytes = PatternBytes(0, 3000000);
    LPipelineStream reader;
    // The false flag means the last Write does not wait for the reader end to go away.
    auto writer = std::make_unique<LPipelineStream>(reader, false);
    EXPECT_EQ(reader.GetMode(), LPipelineStream::kReader);
    EXPECT_EQ(writer->GetMode(), LPipelineStream::kWriter);
    EXPECT_EQ(reader.GetStreamType(), stPipeline);
    std::thread producer([&] {
        writer->SetSize(bytes.size());
        WriteInPieces(*writer, bytes, 1234);
        // The writer end is destroyed only after the announced total is written, so the reader is
        // not aborted.
        writer.reset();
    });
    // Blocks until the size is announced.
    ASSERT_EQ(reader.GetSize(), bytes.size());
    std::string received(bytes.size(), '\0');
    std::mt19937 random(99);
    // Read sizes of up to 200000 bytes, with another seed, make reads cross the writer's piece
    // boundaries.
    std::uniform_int_distribution<uint32_t> pieceSize(1, 200000);
    size_t at = 0;
    while (at < received.size()) {
        const uint32_t want = static_cast<uint32_t>(std::min<size_t>(pieceSize(random), received.size() - at));
        // Each Read blocks until `want` bytes have arrived, so `got` equals `want` here.
        const uint32_t got = reader.Read(received.data() + at, want);
        ASSERT_EQ(got, want) << "at " << at;
        at += got;
    }
    EXPECT_EQ(reader.GetPosition(), bytes.size());
    producer.join();
    // The total reached: nothing more comes.
    char byte;
    // Once the total is reached, Read returns 0 instead of blocking or throwing.
    EXPECT_EQ(reader.Read(&byte, 1), 0u);
    EXPECT_TRUE(received == bytes) << "the received bytes differ";
}

TEST(PipelineStreamThreadTest, BlocksAreFreedAsSoonAsTheyAreRead)
{
    const std::string bytes = PatternBytes(0, 3000000);
    LPipelineStream reader;
    LPipelineStream writer(reader, false);
    std::thread producer([&] {
        writer.SetSize(bytes.size());
        WriteInPieces(writer, bytes, 5);
    });
    // Joining first leaves all 3,000,000 bytes buffered before any read.
    producer.join();
    EXPECT_EQ(reader.GetAvailable(), 3000000);
    EXPECT_EQ(reader.GetBlockCount(), 3u);
    std::string received(bytes.size(), '\0');
    // One byte short of a block keeps the first block; the next single byte frees it.
    EXPECT_EQ(reader.Read(received.data(), kBlock - 1), kBlock - 1);
    EXPECT_EQ(reader.GetBlockCount(), 3u);
    EXPECT_EQ(reader.Read(received.data() + kBlock - 1, 1), 1u);
    EXPECT_EQ(reader.GetBlockCount(), 2u);
    EXPECT_EQ(reader.Read(received.data() + kBlock, kBlock), kBlock);
    // The writer end reports the same block count as the reader end, so both ends see one shared
    // state.
    EXPECT_EQ(writer.GetBlockCount(), 1u);
    const uint32_t rest = static_cast<uint32_t>(bytes.size() - 2 * kBlock);
    // Asking for 10 bytes beyond the total returns only what remains of it.
    EXPECT_EQ(reader.Read(received.data() + 2 * kBlock, rest + 10), rest);
    EXPECT_EQ(reader.GetAvailable(), 0);
    EXPECT_TRUE(received == bytes) << "the received bytes differ";
}

TEST(PipelineStreamThreadTest, ASecondWriterEndIsRefused)
{
    LPipelineStream reader;
    LPipelineStream writer(reader, false);
    // A second writer end is refused whether it is built from the reader end or from the existing
    // writer end.
    EXPECT_EQ(Thrown([&] { LPipelineStream second(reader, false); }), kOneCopy);
    EXPECT_EQ(Thrown([&] { LPipelineStream second(writer, false); }), kOneCopy);
}

TEST(PipelineStreamThreadTest, WriteBeforeTheSizeIsRefused)
{
    LPipelineStream reader;
    LPipelineStream writer(reader, false);
    EXPECT_EQ(Thrown([&] { writer.Write("abc", 3); }), kNoSize);
    // The reader end neither writes nor takes a size; the writer end reads
    // nothing.
    reader.SetSize(3);
    // The reader end ignores SetSize and writes 0 bytes; the writer end reads 0.
    EXPECT_EQ(reader.Write("abc", 3), 0u);
    char byte;
    EXPECT_EQ(writer.Read(&byte, 1), 0u);
    // 1 << 31 is 2147483648, one more than the stated limit.
    EXPECT_EQ(Thrown([&] { writer.SetSize(uint64_t{1} << 31); }), "The pipeline moves at most 2147483647 bytes");
    writer.SetSize(3);
    EXPECT_EQ(writer.Write("abc", 3), 3u);
    EXPECT_EQ(writer.GetSize(), 3u);
    EXPECT_EQ(writer.GetPosition(), 3u);
    // Seeking the writer end returns 0 even though its position is 3.
    EXPECT_EQ(writer.Seek(1, 0), 0u);
}

TEST(PipelineStreamThreadTest, AWriterThatGivesUpAbortsTheReader)
{
    LPipelineStream reader;
    auto writer = std::make_unique<LPipelineStream>(reader, false);
    std::string received(100, '\0');
    // The flag holds the main thread until the consumer has taken its 60 bytes, so the writer end
    // is destroyed mid-transfer.
    std::atomic<bool> tookSixty{false};
    std::string failure;
    std::thread consumer([&] {
        // The EXPECTs run inside Thrown, so the consumer's exception is captured in `failure`
        // instead of escaping the thread.
        failure = Thrown([&] {
            EXPECT_EQ(reader.GetSize(), 100u);
            EXPECT_EQ(reader.Read(received.data(), 60), 60u);
            tookSixty = true;
            // Blocks for the rest, which never comes.
            reader.Read(received.data() + 60, 40);
        });
    });
    writer->SetSize(100);
    const std::string sixty = PatternBytes(0, 60);
    writer->Write(sixty.data(), 60);
    while (!tookSixty)
        std::this_thread::yield();
    // Destroyed after 60 of 100 bytes, while the reader waits or is about to.
    writer.reset();
    consumer.join();
    EXPECT_EQ(failure, kReadAborted);
    EXPECT_EQ(received.substr(0, 60), sixty);
    // The abort persists: later calls on the reader end, such as GetSize, throw the same text.
    EXPECT_EQ(Thrown([&] { reader.GetSize(); }), kReadAborted);
}

TEST(PipelineStreamThreadTest, AFailedPipeThrowsEvenWithDataLeft)
{
    LPipelineStream reader;
    auto writer = std::make_unique<LPipelineStream>(reader, false);
    writer->SetSize(100);
    writer->Write(PatternBytes(0, 60).data(), 60);
    writer.reset();
    char buffer[10];
    // No threads: 60 bytes are still buffered, yet Read throws at once instead of handing them
    // out.
    EXPECT_EQ(Thrown([&] { reader.Read(buffer, 10); }), kReadAborted);
}

TEST(PipelineStreamThreadTest, AReaderThatGivesUpAbortsTheWriter)
{
    auto reader = std::make_unique<LPipelineStream>();
    LPipelineStream writer(*reader, false);
    writer.SetSize(100);
    std::thread consumer([&] {
        char ten[10];
        EXPECT_EQ(reader->Read(ten, 10), 10u);
        // The reader end is destroyed after 10 of the announced 100 bytes.
        reader.reset();
    });
    writer.Write(PatternBytes(0, 40).data(), 40);
    consumer.join();
    // Once the reader end is gone, the next Write throws.
    EXPECT_EQ(Thrown([&] { writer.Write("x", 1); }), kWriteAborted);
}

TEST(PipelineStreamThreadTest, WaitAtEndReturnsOnlyWhenTheReaderIsGone)
{
    auto reader = std::make_unique<LPipelineStream>();
    // With true, the Write that completes the announced size waits until the reader end is
    // destroyed.
    LPipelineStream writer(*reader, true);
    std::atomic<bool> returned{false};
    std::thread producer([&] {
        writer.SetSize(10);
        writer.Write("01234", 5);
        writer.Write("56789", 5);
        returned = true;
    });
    ASSERT_EQ(reader->GetSize(), 10u);
    std::string received(10, '\0');
    EXPECT_EQ(reader->Read(received.data(), 10), 10u);
    EXPECT_EQ(received, "0123456789");
    // Everything is read, but the reader end still exists: the last Write
    // keeps waiting (this cannot fail on a slow machine, only miss a fault).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The producer has not returned while the reader end exists, even with all ten bytes read.
    EXPECT_FALSE(returned);
    reader.reset();
    producer.join();
    EXPECT_TRUE(returned);
}

TEST(PipelineStreamThreadTest, WaitAtEndFailsWhenTheReaderGivesUpEarly)
{
    auto reader = std::make_unique<LPipelineStream>();
    LPipelineStream writer(*reader, true);
    std::string failure;
    writer.SetSize(10);
    // One Write of the whole 10 bytes; the reader end takes 4 and is destroyed, so that Write
    // throws.
    std::thread producer([&] { failure = Thrown([&] { writer.Write("0123456789", 10); }); });
    char four[4];
    EXPECT_EQ(reader->Read(four, 4), 4u);
    reader.reset();
    producer.join();
    EXPECT_EQ(failure, kWriteAborted);
}

TEST(PipelineStreamThreadTest, CopyFromIntoAWriterAnnouncesTheSize)
{
    LPipelineStream reader;
    LPipelineStream writer(reader, false);
    LMemoryStream source;
    streamtest::Filled(source, PatternBytes(7, 5000));
    // CopyFrom with count 0 copies the whole 5000-byte source and announces its size, so no
    // SetSize call is needed.
    std::thread producer([&] { EXPECT_EQ(writer.CopyFrom(source, 0), 5000u); });
    ASSERT_EQ(reader.GetSize(), 5000u);
    std::string received(5000, '\0');
    EXPECT_EQ(reader.Read(received.data(), 5000), 5000u);
    producer.join();
    EXPECT_EQ(received, PatternBytes(7, 5000));
}

TEST(PipelineStreamThreadTest, AbortAndResetEnds)
{
    LPipelineStream reader;
    LPipelineStream writer(reader, false);
    writer.SetSize(5);
    // Aborting from the reader end fails both ends: the writer's Write and the reader's GetSize
    // throw.
    reader.Abort();
    EXPECT_EQ(Thrown([&] { writer.Write("abc", 3); }), kWriteAborted);
    EXPECT_EQ(Thrown([&] { reader.GetSize(); }), kReadAborted);
    // After Reset the writer end reports mode 0 and position 0, writes nothing and has nothing
    // available.
    writer.Reset();
    EXPECT_EQ(writer.GetMode(), 0);
    EXPECT_EQ(writer.GetPosition(), 0u);
    EXPECT_EQ(writer.Write("abc", 3), 0u);
    EXPECT_EQ(writer.GetAvailable(), 0);
}

}  // namespace
