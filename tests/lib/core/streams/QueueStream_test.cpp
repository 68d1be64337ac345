/*
 * Tests a queue stream kept in a ring buffer: Write appends at the tail, Read and the skipping
 * calls consume from the head, GetSize counts the bytes still queued, and GetPosition stays 0
 * because consumed bytes are gone. When a write does not fit, the ring grows in multiples of
 * kGrowthStep and is unwrapped so the head moves to 0 and byte order is kept. The table of
 * scenarios runs each lambda on a fresh queue under SCOPED_TRACE. The other tests cover the
 * two-step GetWriteBuffer and CommitWrite path, ReadToStream into a target that may take less, and
 * CopyFrom from a source that may deliver less.
 */
#include "lib/core/streams/QueueStream.h"

#include "lib/core/streams/QuoteStream.h"
#include "tests/lib/core/streams/stream_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using streamtest::PatternBytes;
using streamtest::Thrown;

// Ring sizes are checked as multiples of this growth step, so each scenario holds whatever its
// value is.
constexpr uint64_t kStep = LQueueStream::kGrowthStep;
// The single message for every read, skip or seek past the queued bytes.
constexpr const char* kBeyondEnd = "Attempting to read beyond end of buffer";

// ASSERT_EQ in a void helper ends only this helper on failure, not the calling scenario.
void Put(LQueueStream& queue, const std::string& bytes)
{
    ASSERT_EQ(queue.Write(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
}

// EXPECT_EQ still returns the buffer after a short read, so the caller's comparison also reports
// the mismatch.
std::string Take(LQueueStream& queue, size_t n)
{
    std::string bytes(n, '\0');
    EXPECT_EQ(queue.Read(bytes.data(), static_cast<uint32_t>(n)), n);
    return bytes;
}

// Each scenario starts from a new queue and checks what it left.
struct Scenario {
    const char* name;
    std::function<void(LQueueStream&)> run;
};

TEST(LQueueStreamTest, Scenarios)
{
    const Scenario scenarios[] = {
        {"a new queue is empty",
         [](LQueueStream& q) {
             EXPECT_EQ(q.GetSize(), 0u);
             EXPECT_EQ(q.GetPosition(), 0u);
             EXPECT_EQ(q.GetRingSize(), kStep);
             EXPECT_EQ(q.GetStreamType(), stQueue);
         }},
        {"write 10, read 4",
         [](LQueueStream& q) {
             Put(q, "0123456789");
             // Reading consumes: four bytes leave, the head moves to 4, and the position stays 0.
             EXPECT_EQ(Take(q, 4), "0123");
             EXPECT_EQ(q.GetSize(), 6u);
             EXPECT_EQ(q.GetHead(), 4u);
             EXPECT_EQ(q.GetPosition(), 0u);
         }},
        {"one byte past the ring grows it once",
         [](LQueueStream& q) {
             // kStep + 1 bytes exceed the initial ring by one byte, so it grows by exactly one
             // step to 2 * kStep.
             Put(q, PatternBytes(0, kStep + 1));
             EXPECT_EQ(q.GetRingSize(), 2 * kStep);
             EXPECT_EQ(Take(q, kStep + 1), PatternBytes(0, kStep + 1));
         }},
        {"a read across the ring's end",
         [](LQueueStream& q) {
             // The head ends at kStep - 10 with 5 bytes queued; "abcdefghij" puts 5 bytes up to
             // the ring's end and 5 at its start, 15 in all, which fit without growth.
             Put(q, PatternBytes(0, kStep - 5));
             EXPECT_EQ(Take(q, kStep - 10), PatternBytes(0, kStep - 10));
             Put(q, "abcdefghij");
             EXPECT_EQ(q.GetRingSize(), kStep);
             EXPECT_EQ(Take(q, 15), PatternBytes(kStep - 10, 5) + "abcdefghij");
             EXPECT_EQ(q.GetSize(), 0u);
         }},
        {"growth while wrapped keeps the order",
         [](LQueueStream& q) {
             // After the skip, 3 bytes sit at the ring's end; "wrap" goes to its start, and the
             // next kStep bytes make 7 + kStep queued, which forces growth while wrapped.
             Put(q, PatternBytes(0, kStep));
             q.Skip(static_cast<uint32_t>(kStep - 3));
             Put(q, "wrap");
             Put(q, PatternBytes(7, kStep));
             EXPECT_EQ(q.GetRingSize(), 2 * kStep);
             EXPECT_EQ(q.GetHead(), 0u);
             EXPECT_EQ(Take(q, 7 + kStep), PatternBytes(kStep - 3, 3) + "wrap" + PatternBytes(7, kStep));
         }},
        {"Seek(0, 2) empties it",
         [](LQueueStream& q) {
             Put(q, "abc");
             // Seeking to the end drops every queued byte and returns the new position, 0.
             EXPECT_EQ(q.Seek(0, LStream::kFromEnd), 0u);
             EXPECT_EQ(q.GetSize(), 0u);
             char byte;
             EXPECT_EQ(Thrown([&] { q.Read(&byte, 1); }), kBeyondEnd);
         }},
        {"Seek(-k, 2) leaves the last k",
         [](LQueueStream& q) {
             Put(q, "abcdef");
             q.Seek(-2, LStream::kFromEnd);
             EXPECT_EQ(Take(q, 2), "ef");
         }},
        {"Seek and SetPosition skip",
         [](LQueueStream& q) {
             Put(q, "abcdef");
             // Each call skips one byte from the current head, whatever its origin, because the
             // position is always 0; three skips leave "def".
             q.Seek(1, LStream::kFromBeginning);
             q.Seek(1, LStream::kFromCurrent);
             q.SetPosition(1);
             EXPECT_EQ(Take(q, 3), "def");
         }},
        {"skips beyond the queue throw and change nothing",
         [](LQueueStream& q) {
             Put(q, "abc");
             // Every out-of-range skip or seek, including a 64-bit position past 2^32 and
             // INT64_MIN, throws before the queue changes; the final Take proves all three bytes
             // are still there.
             EXPECT_EQ(Thrown([&] { q.Skip(4); }), kBeyondEnd);
             EXPECT_EQ(Thrown([&] { q.SetPosition(4); }), kBeyondEnd);
             EXPECT_EQ(Thrown([&] { q.SetPosition((uint64_t{1} << 32) + 1); }), kBeyondEnd);
             EXPECT_EQ(Thrown([&] { q.Seek(-4, LStream::kFromEnd); }), kBeyondEnd);
             EXPECT_EQ(Thrown([&] { q.Seek(1, LStream::kFromEnd); }), kBeyondEnd);
             EXPECT_EQ(Thrown([&] { q.Seek(-1, LStream::kFromBeginning); }), kBeyondEnd);
             EXPECT_EQ(Thrown([&] { q.Seek(INT64_MIN, LStream::kFromEnd); }), kBeyondEnd);
             char bytes[4];
             EXPECT_EQ(Thrown([&] { q.Read(bytes, 4); }), kBeyondEnd);
             EXPECT_EQ(q.GetSize(), 3u);
             EXPECT_EQ(Take(q, 3), "abc");
         }},
        {"one write of three steps keeps every byte",
         [](LQueueStream& q) {
             Put(q, "x");
             // One write of 3 * kStep after one queued byte needs 3 * kStep + 1 bytes, so the ring
             // grows by whole steps to at least 4 * kStep.
             Put(q, PatternBytes(0, 3 * kStep));
             EXPECT_GE(q.GetRingSize(), 3 * kStep + 1);
             EXPECT_EQ(q.GetRingSize() % kStep, 0u);
             EXPECT_EQ(Take(q, 3 * kStep + 1), "x" + PatternBytes(0, 3 * kStep));
         }},
        {"SetSize never shrinks, keeps the queue",
         [](LQueueStream& q) {
             // A size below the ring is ignored; a larger size sets the ring to exactly that size,
             // even when it is not a multiple of kStep, and unwraps the queue to head 0.
             q.SetSize(10);
             EXPECT_EQ(q.GetRingSize(), kStep);
             Put(q, "abc");
             q.Skip(1);
             q.SetSize(kStep + 100);
             EXPECT_EQ(q.GetRingSize(), kStep + 100);
             EXPECT_EQ(q.GetHead(), 0u);
             EXPECT_EQ(Take(q, 2), "bc");
         }},
        {"Clear keeps the ring",
         [](LQueueStream& q) {
             Put(q, PatternBytes(0, kStep + 1));
             // Clear empties the queue and resets the head but keeps the grown 2 * kStep ring.
             q.Clear();
             EXPECT_EQ(q.GetSize(), 0u);
             EXPECT_EQ(q.GetHead(), 0u);
             EXPECT_EQ(q.GetRingSize(), 2 * kStep);
         }},
        {"operator>> does not trim",
         [](LQueueStream& q) {
             Put(q, std::string("ab \0cd", 6));
             std::string text(4, '?');
             // operator>> reads exactly text.size() bytes, keeping the space and the NUL; with two
             // bytes left, a 3-byte read throws and leaves the string as it was.
             q >> text;
             EXPECT_EQ(text, std::string("ab \0", 4));
             std::string tooLong(3, '?');
             EXPECT_EQ(Thrown([&] { q >> tooLong; }), kBeyondEnd);
             EXPECT_EQ(tooLong, "???");
         }},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        LQueueStream queue;
        s.run(queue);
    }
}

TEST(LQueueStreamTest, WriteBufferNeverGrantsMoreThanIsFree)
{
    LQueueStream queue;
    // Wrapped: 30 bytes at the ring's end, 10 at its start.
    Put(queue, PatternBytes(0, kStep - 10));
    // After kStep - 10 bytes and a skip of kStep - 30, 20 bytes remain at the ring's end; the next
    // 20 fill the last 10 slots and wrap 10 to the start, 40 queued in all.
    queue.Skip(static_cast<uint32_t>(kStep - 30));
    Put(queue, PatternBytes(1000, 20));
    ASSERT_EQ(queue.GetHead(), kStep - 30);
    uint32_t count = static_cast<uint32_t>(kStep);
    // Only kStep - 40 bytes are free, less than the kStep requested, so the ring grows to 2 *
    // kStep and the grant is the whole request.
    BYTE* at = queue.GetWriteBuffer(count);
    // A whole step does not fit: the ring grows and unwraps, and the grant
    // is the whole request.
    EXPECT_EQ(queue.GetRingSize(), 2 * kStep);
    EXPECT_EQ(queue.GetHead(), 0u);
    EXPECT_EQ(count, kStep);
    std::memcpy(at, "xyz", 3);
    queue.CommitWrite(3);
    // 20 + 20 + 3 = 43 bytes, in order, with the committed "xyz" last.
    EXPECT_EQ(Take(queue, 43), PatternBytes(kStep - 30, 20) + PatternBytes(1000, 20) + "xyz");

    // Without growth, in the wrapped state the grant ends at the head.
    LQueueStream wrapped;
    // A full ring minus 100 skipped bytes, plus 50 more that wrap to slots 0..49, leaves exactly
    // 50 free slots before the head at 100.
    Put(wrapped, PatternBytes(0, kStep));
    wrapped.Skip(100);
    Put(wrapped, PatternBytes(kStep, 50));
    // 50 bytes are free, between the tail at 50 and the head at 100.
    uint32_t small = 50;
    BYTE* tail = wrapped.GetWriteBuffer(small);
    EXPECT_EQ(wrapped.GetRingSize(), kStep);
    EXPECT_EQ(small, 50u);
    std::memset(tail, 'q', small);
    // A commit of more than was granted counts only the grant; a second
    // commit counts nothing.
    wrapped.CommitWrite(500);
    wrapped.CommitWrite(10);
    EXPECT_EQ(wrapped.GetSize(), kStep);
    // Skipping all but the last 50 bytes leaves only the committed 'q' bytes.
    wrapped.Skip(static_cast<uint32_t>(kStep - 50));
    EXPECT_EQ(Take(wrapped, 50), std::string(50, 'q'));
}

TEST(LQueueStreamTest, ReadToStreamAdvancesByWhatTheTargetTook)
{
    // The 5-byte quote target accepts 5 of the 10 requested bytes, and the queue advances by those
    // 5 only.
    LQueueStream queue;
    Put(queue, "0123456789");
    std::string buffer(5, '.');
    LQuoteStream target(buffer.data(), buffer.size(), false);
    EXPECT_EQ(queue.ReadToStream(target, 10), 5u);
    EXPECT_EQ(buffer, "01234");
    EXPECT_EQ(queue.GetSize(), 5u);
    EXPECT_EQ(Take(queue, 5), "56789");

    // Six queued bytes that wrap: two at the ring's end before "ab", and
    // "cd" at its start.
    const auto wrappedQueue = [] {
        auto fresh = std::make_unique<LQueueStream>();
        // kStep - 2 bytes, then a skip of kStep - 4, leave 2 bytes at the ring's end; "abcd" fills
        // its last 2 slots and wraps "cd" to the start.
        Put(*fresh, PatternBytes(0, kStep - 2));
        fresh->Skip(static_cast<uint32_t>(kStep - 4));
        Put(*fresh, "abcd");
        EXPECT_EQ(fresh->GetRingSize(), kStep);
        return fresh;
    };
    // Count 0: the target's size minus its position; the bytes go in two
    // writes, up to the ring's end and from its start.
    const auto wrapped = wrappedQueue();
    LMemoryStream sink;
    // Size 7 and position 1 leave room for 6 bytes, which matches the queued 6; the first byte
    // stays zero.
    sink.SetSize(7);
    sink.SetPosition(1);
    EXPECT_EQ(wrapped->ReadToStream(sink, 0), 6u);
    EXPECT_EQ(streamtest::Contents(sink), std::string(1, '\0') + PatternBytes(kStep - 4, 2) + "abcd");
    EXPECT_EQ(wrapped->GetSize(), 0u);
    // A target that takes only part of the second write: the queue keeps
    // what it did not take.
    const auto cut = wrappedQueue();
    std::string five(5, '.');
    LQuoteStream short5(five.data(), five.size(), false);
    // The first write of 4 bytes fits and only 1 of the second write's 2 is taken, so 5 are
    // consumed and "d" stays queued.
    EXPECT_EQ(cut->ReadToStream(short5, 6), 5u);
    EXPECT_EQ(five, PatternBytes(kStep - 4, 2) + "abc");
    EXPECT_EQ(cut->GetSize(), 1u);
    EXPECT_EQ(Take(*cut, 1), "d");
}

TEST(LQueueStreamTest, CopyFromAppendsWhatTheSourceDelivered)
{
    LQueueStream queue;
    LMemoryStream memory;
    // The source holds "abcdef" with its position at 2.
    streamtest::Filled(memory, "abcdef").SetPosition(2);
    // A count of 3 copies "cde" from the current position; the source position still reads 2
    // afterwards.
    EXPECT_EQ(queue.CopyFrom(memory, 3), 3u);
    EXPECT_EQ(memory.GetPosition(), 2u);
    // Count 0 copies the whole source, all 6 bytes, and the source position reads 0 afterwards.
    EXPECT_EQ(queue.CopyFrom(memory, 0), 6u);
    EXPECT_EQ(memory.GetPosition(), 0u);

    streamtest::PatternSource slow(100);
    // Each Read of this source delivers at most 7 bytes.
    slow.maxPiece = 7;
    // Only the 7 bytes from one delivery are appended, although 50 were asked for.
    EXPECT_EQ(queue.CopyFrom(slow, 50), 7u);
    // 3 + 6 + 7 = 16 bytes queued, in copy order.
    EXPECT_EQ(queue.GetSize(), 16u);
    EXPECT_EQ(Take(queue, 16),
              "cde"
              "abcdef" +
                  PatternBytes(0, 7));
}

}  // namespace
