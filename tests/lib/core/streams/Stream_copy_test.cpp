/*
 * Tests how streams copy into one another: the base CopyFrom reading a non-memory source in
 * chunks, the memory stream's own CopyFrom, LoadFromStream, SaveToStream, the checked ReadBuffer
 * and WriteBuffer, and the memory stream's file save and load. PatternSource and PatternSink from
 * the test support record the counts of their Read, Write and size calls and count bytes that
 * break the expected pattern. A test can therefore check both the pieces a copy used and the bytes
 * it moved.
 */
#include "lib/core/streams/Stream.h"

#include "lib/base/Exception.h"
#include "tests/lib/core/streams/stream_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace {

using streamtest::Contents;
using streamtest::Filled;
using streamtest::PatternBytes;
using streamtest::PatternSink;
using streamtest::PatternSource;

// ---- Base CopyFrom ------------------------------------------------------------------------------

TEST(LStreamCopyTest, LargeNonMemorySourceGoesThroughThreeChunks)
{
    // 70,000,000 = 2 × 30,720,000 + 8,560,000, so the copy takes two full chunks and one
    // remainder.
    PatternSource source(70000000);
    PatternSink target;
    EXPECT_EQ(target.CopyFrom(source, 0), 70000000u);
    EXPECT_EQ(source.reads, (std::vector<uint32_t>{30720000, 30720000, 8560000}));
    EXPECT_EQ(target.writes, (std::vector<uint32_t>{30720000, 30720000, 8560000}));
    EXPECT_EQ(target.mismatches, 0u);
    // Grown once, before the copy.
    EXPECT_EQ(target.sizes, std::vector<uint64_t>{70000000});
    EXPECT_EQ(source.GetPosition(), 70000000u);
}

TEST(LStreamCopyTest, SmallNonMemorySourceIsReadOnce)
{
    PatternSource source(1000);
    source.SetPosition(100);
    // The sink is given 100, where the source starts, so its mismatch count checks the bytes
    // against the pattern from there.
    PatternSink target(100);
    EXPECT_EQ(target.CopyFrom(source, 5000), 900u);  // clipped to what the source has left
    EXPECT_EQ(source.reads, std::vector<uint32_t>{900});
    EXPECT_EQ(target.mismatches, 0u);
    EXPECT_EQ(source.GetPosition(), 1000u);
}

TEST(LStreamCopyTest, CountZeroRewindsTheSource)
{
    // A memory source is written straight from its memory and stays at 0.
    LMemoryStream memory;
    Filled(memory, PatternBytes(0, 64)).SetPosition(40);
    PatternSink fromMemory;
    // Count 0 copies all 64 bytes from the start, ignoring position 40, and leaves the memory
    // source at 0.
    EXPECT_EQ(fromMemory.CopyFrom(memory, 0), 64u);
    EXPECT_EQ(fromMemory.writes, std::vector<uint32_t>{64});
    EXPECT_EQ(fromMemory.mismatches, 0u);
    EXPECT_EQ(memory.GetPosition(), 0u);

    // Any other source is read to its end.
    PatternSource other(64);
    other.SetPosition(40);
    PatternSink fromOther;
    // The non-memory source is also copied whole from 0 and ends at its end.
    EXPECT_EQ(fromOther.CopyFrom(other, 0), 64u);
    EXPECT_EQ(fromOther.mismatches, 0u);
    EXPECT_EQ(other.GetPosition(), 64u);

    // A nonzero count starts at the memory source's position, which stays.
    memory.SetPosition(40);
    PatternSink part(40);
    // Bytes 40 to 49 are copied.
    EXPECT_EQ(part.CopyFrom(memory, 10), 10u);
    EXPECT_EQ(part.mismatches, 0u);
    EXPECT_EQ(memory.GetPosition(), 40u);
}

TEST(LStreamCopyTest, ShortReadsAreNeitherWrittenNorCounted)
{
    PatternSource source(1000);
    // Each Read returns at most 300 bytes, and the copy stops after the first short read,
    // returning 300.
    source.maxPiece = 300;
    PatternSink target;
    EXPECT_EQ(target.CopyFrom(source, 0), 300u);
    EXPECT_EQ(target.writes, std::vector<uint32_t>{300});
    EXPECT_EQ(target.mismatches, 0u);
    // The growth that was not filled is taken back.
    EXPECT_EQ(target.sizes, (std::vector<uint64_t>{1000, 300}));
    EXPECT_EQ(target.GetSize(), 300u);
}

// ---- The memory stream's own CopyFrom -------------------------------------------------------------

TEST(LStreamCopyTest, MemoryCopyFromReturnsTheNewPosition)
{
    PatternSource source(5000);
    LMemoryStream stream;
    Filled(stream, "head").SetPosition(4);
    // The return value is the target's new position, 4 + 5000.
    EXPECT_EQ(stream.CopyFrom(source, 0), 5004u);
    EXPECT_EQ(source.reads, std::vector<uint32_t>{5000});  // straight into the memory, one Read
    EXPECT_EQ(source.GetPosition(), 5000u);
    EXPECT_EQ(Contents(stream), "head" + PatternBytes(0, 5000));

    // From a memory source, which ends at its end too.
    LMemoryStream memory;
    Filled(memory, "abcdef").SetPosition(2);
    LMemoryStream target;
    Filled(target, "0123456789").SetPosition(8);
    // "cde" from source position 2 lands at target position 8, replacing "89" and growing the data
    // by one byte to 11. The source moves to 5.
    EXPECT_EQ(target.CopyFrom(memory, 3), 11u);
    EXPECT_EQ(Contents(target), "01234567cde");
    EXPECT_EQ(memory.GetPosition(), 5u);

    // One byte left, then none: the position is returned unchanged.
    EXPECT_EQ(target.CopyFrom(memory, 3), 12u);
    EXPECT_EQ(target.CopyFrom(memory, 3), 12u);
    EXPECT_EQ(Contents(target), "01234567cdef");
}

TEST(LStreamCopyTest, MemoryCopyFromKeepsOnlyWhatWasRead)
{
    PatternSource source(1000);
    source.maxPiece = 250;
    LMemoryStream stream;
    Filled(stream, "0123456789").SetPosition(5);
    // 5 + 250 = 255. The room grown for the rest of the 1000 bytes is cut back, so the old tail
    // past 5 is gone.
    EXPECT_EQ(stream.CopyFrom(source, 0), 255u);
    EXPECT_EQ(stream.GetSize(), 255u);
    EXPECT_EQ(Contents(stream), "01234" + PatternBytes(0, 250));

    // A short read that stays inside the data leaves the size alone.
    PatternSource small(4);
    small.maxPiece = 1;
    LMemoryStream inside;
    Filled(inside, "abcdefgh");
    // One byte arrives at position 0, which lies inside the 8 bytes, so nothing is cut.
    EXPECT_EQ(inside.CopyFrom(small, 0), 1u);
    EXPECT_EQ(inside.GetSize(), 8u);
}

// ---- LoadFromStream and SaveToStream ------------------------------------------------------------

TEST(LStreamCopyTest, LoadFromStreamLandsAtThePositionWithoutMoving)
{
    LMemoryStream source;
    Filled(source, "XYZ").SetPosition(1);
    LMemoryStream stream;
    Filled(stream, "0123456789").SetPosition(4);
    // "YZ" from source position 1 overwrites "45". The target's position stays 4 and the source
    // moves to its end.
    EXPECT_EQ(stream.LoadFromStream(source), 2u);
    EXPECT_EQ(Contents(stream), "0123YZ6789");  // bytes beyond are untouched
    EXPECT_EQ(stream.GetPosition(), 4u);
    EXPECT_EQ(source.GetPosition(), 3u);

    stream.SetPosition(9);
    source.SetPosition(0);
    // Three bytes from position 9 grow the data to 12.
    EXPECT_EQ(stream.LoadFromStream(source), 3u);
    EXPECT_EQ(Contents(stream), "0123YZ678XYZ");

    // An exhausted or empty source changes nothing.
    LMemoryStream empty;
    EXPECT_EQ(stream.LoadFromStream(source), 0u);
    EXPECT_EQ(stream.LoadFromStream(empty), 0u);
    EXPECT_EQ(Contents(stream), "0123YZ678XYZ");

    // A short read keeps only what arrived.
    PatternSource shortSource(100);
    shortSource.maxPiece = 10;
    LMemoryStream fresh;
    // Only the first 10-byte piece is kept, and the size follows it.
    EXPECT_EQ(fresh.LoadFromStream(shortSource), 10u);
    EXPECT_EQ(fresh.GetSize(), 10u);
}

TEST(LStreamCopyTest, SaveToStreamWritesFromThePositionAndGrowsTheTargetFirst)
{
    LMemoryStream stream;
    Filled(stream, PatternBytes(0, 100)).SetPosition(30);
    PatternSink target(30);
    // 70 bytes from position 30. The target grows to 70 once before the write, and the stream's
    // position stays 30.
    EXPECT_EQ(stream.SaveToStream(target), 70u);
    EXPECT_EQ(target.sizes, std::vector<uint64_t>{70});
    EXPECT_EQ(target.mismatches, 0u);
    EXPECT_EQ(stream.GetPosition(), 30u);

    LMemoryStream memoryTarget;
    Filled(memoryTarget, "abcdefgh").SetPosition(6);
    // The target's position 6 plus 70 gives both the new size and the new position, 76.
    EXPECT_EQ(stream.SaveToStream(memoryTarget), 70u);
    EXPECT_EQ(memoryTarget.GetSize(), 76u);
    EXPECT_EQ(memoryTarget.GetPosition(), 76u);

    stream.SetPosition(100);
    EXPECT_EQ(stream.SaveToStream(target), 0u);
}

// ---- Checked transfers ------------------------------------------------------------------------------

TEST(LStreamCopyTest, CheckedTransfersThrowTheirTexts)
{
    PatternSink fewer;
    // The sink's Write reports fewer bytes than asked, so WriteBuffer throws.
    fewer.underReport = 1;
    try {
        fewer.WriteBuffer("abcd", 4);
        ADD_FAILURE() << "no exception";
    } catch (const LException& e) {
        EXPECT_STREQ(e.what(), "To write flow data error!");
    }
    PatternSink exact;
    EXPECT_NO_THROW(exact.WriteBuffer(PatternBytes(0, 4).data(), 4));

    PatternSource more(100);
    // The source's Read reports a count other than the one asked, so ReadBuffer throws.
    more.overReport = 1;
    char buffer[10];
    try {
        more.ReadBuffer(buffer, 10);
        ADD_FAILURE() << "no exception";
    } catch (const LException& e) {
        EXPECT_STREQ(e.what(), "Read out the flow of data errors!");
    }
}

TEST(LStreamCopyTest, ReadBufferAcceptsAShortReadAndClearsTheRest)
{
    LMemoryStream stream;
    // From 6 only "6789" remain. ReadBuffer does not throw for this short read; it fills the other
    // 6 bytes with NUL and ends at the stream's end.
    Filled(stream, "0123456789").SetPosition(6);
    char buffer[10];
    std::fill(std::begin(buffer), std::end(buffer), '?');
    EXPECT_NO_THROW(stream.ReadBuffer(buffer, 10));
    EXPECT_EQ(std::string(buffer, 10), std::string("6789\0\0\0\0\0\0", 10));
    EXPECT_EQ(stream.GetPosition(), 10u);
}

// ---- Files ------------------------------------------------------------------------------------------

class LMemoryStreamFileTest : public ::testing::Test {
protected:
    // Gives each test a folder, with Path and WidePath forming narrow and wide paths of a file in
    // it.
    streamtest::TempFolder m_folder;
};

TEST_F(LMemoryStreamFileTest, SaveFromThePositionAndLoadAtThePosition)
{
    LMemoryStream stream;
    Filled(stream, "skip:saved bytes").SetPosition(5);
    // Only the bytes from the position to the end are saved, and the position is left at 5.
    stream.SaveToFile(m_folder.WidePath("a.bin"));
    EXPECT_EQ(streamtest::ReadFile(m_folder.Path("a.bin")), "saved bytes");
    EXPECT_EQ(stream.GetPosition(), 5u);

    // Saving again truncates.
    stream.SetPosition(11);
    stream.SaveToFile(m_folder.WidePath("a.bin"));
    EXPECT_EQ(streamtest::ReadFile(m_folder.Path("a.bin")), "bytes");

    // Loading does not empty the stream: the bytes land at the position.
    LMemoryStream loaded;
    Filled(loaded, "1234abcdefgh").SetPosition(4);
    // The file's 5 bytes overwrite "abcde", and the stream's size and position stay as they were.
    loaded.LoadFromFile(m_folder.WidePath("a.bin"));
    EXPECT_EQ(Contents(loaded), "1234bytesfgh");
    EXPECT_EQ(loaded.GetPosition(), 4u);
}

TEST_F(LMemoryStreamFileTest, LoadingAMissingFileClears)
{
    LMemoryStream stream;
    Filled(stream, "content").SetPosition(3);
    // A missing file empties the stream and resets the position to 0.
    stream.LoadFromFile(m_folder.WidePath("missing.bin"));
    EXPECT_EQ(stream.GetSize(), 0u);
    EXPECT_EQ(stream.GetPosition(), 0u);
}

}  // namespace
