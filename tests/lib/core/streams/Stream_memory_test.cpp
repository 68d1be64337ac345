/*
 * Tests of LMemoryStream, the growing stream over one heap block. They cover how its capacity
 * rounds to the block size, how positions clip to the size, and how writes whose source lies
 * inside the stream's own block still come out right. They also cover how MoveFrom hands the block
 * to another stream, and how each writer reaches memory through the overridable MakeRoom
 * primitive. Each test builds its own streams, fills them with Fill or the support helpers, and
 * reads the whole content back with Contents. The last test uses FixedWindow, a subclass over a
 * caller's six-byte buffer, to show that writers stop at the room MakeRoom grants.
 */
#include "lib/core/streams/Stream.h"

#include "lib/base/Exception.h"
#include "lib/base/paths/Utils.h"
#include "platform/win32/types/LastError.h"
#include "tests/lib/core/streams/stream_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

using streamtest::Contents;
using streamtest::PatternSource;

// Unlike streamtest::Filled, this does not rewind, so the position ends just after the written
// bytes.
void Fill(LMemoryStream& stream, const std::string& bytes)
{
    stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The text every allocation failure below must carry: the system message for
// ERROR_NOT_ENOUGH_MEMORY, compared with LException::what().
std::string OutOfMemoryText() { return SysErrorMessageA(ERROR_NOT_ENOUGH_MEMORY); }

// ---- Capacity and block rules --------------------------------------------------------------------

TEST(LMemoryStreamTest, CapacityFollowsBlockRoundingAndExactTrim)
{
    LMemoryStream stream;
    // The default block is 8192 bytes, and nothing is allocated before the first write.
    EXPECT_EQ(stream.GetBlockSize(), 8192u);
    EXPECT_EQ(stream.GetCapacity(), 0u);
    EXPECT_EQ(stream.GetMemory(), nullptr);

    const char byte = 'x';
    stream.Write(&byte, 1);
    EXPECT_EQ(stream.GetSize(), 1u);
    // A single byte already takes a whole block, because size 1 rounds up to 8192.
    EXPECT_EQ(stream.GetCapacity(), 8192u);

    // The current size is taken exactly: the block shrinks to one byte.
    stream.SetSize(1);
    EXPECT_EQ(stream.GetCapacity(), 1u);
    EXPECT_EQ(Contents(stream), "x");

    // Any other size rounds up again.
    stream.SetSize(8193);
    // 8193 needs two blocks, giving 16384. Dropping to 100 shrinks back to one block, since this
    // stream does not keep its capacity.
    EXPECT_EQ(stream.GetCapacity(), 16384u);
    stream.SetSize(100);
    EXPECT_EQ(stream.GetCapacity(), 8192u);

    stream.SetSize(0);
    // Size 0 frees the block outright.
    EXPECT_EQ(stream.GetCapacity(), 0u);
    EXPECT_EQ(stream.GetMemory(), nullptr);
}

TEST(LMemoryStreamTest, KeepCapacityFlagHoldsTheBlock)
{
    LMemoryStream stream;
    // A default stream does not keep its capacity (the MoveFrom test shows this), but after
    // SetBlockSize the flag reads true.
    stream.SetBlockSize(4096);
    EXPECT_TRUE(stream.GetKeepCapacity());
    stream.SetSize(5000);
    // 5000 rounds up to two 4096-byte blocks, giving 8192.
    EXPECT_EQ(stream.GetCapacity(), 8192u);
    BYTE* block = stream.GetMemory();

    // With the flag set, neither SetSize(0) nor Clear frees or shrinks the block.
    stream.SetSize(0);
    EXPECT_EQ(stream.GetCapacity(), 8192u);
    stream.Clear();
    EXPECT_EQ(stream.GetCapacity(), 8192u);
    // Refilling within the capacity reuses the block.
    stream.SetSize(8192);
    EXPECT_EQ(stream.GetMemory(), block);
    // Beyond it, the block grows as usual.
    stream.SetSize(8193);
    // 8193 rounds up to three 4096-byte blocks, giving 12288. Growth steps by the block, not by
    // doubling.
    EXPECT_EQ(stream.GetCapacity(), 12288u);
}

TEST(LMemoryStreamTest, SmallWritesReallocateOncePerBlock)
{
    LMemoryStream stream;
    int changes = 0;
    uint32_t capacity = stream.GetCapacity();
    for (int i = 0; i < 10000; ++i) {
        const char byte = static_cast<char>(i);
        ASSERT_EQ(stream.Write(&byte, 1), 1u);
        if (stream.GetCapacity() != capacity) {
            ++changes;
            capacity = stream.GetCapacity();
        }
    }
    // Only the first write (0 to 8192) and the 8193rd (8192 to 16384) change the capacity.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(capacity, 16384u);
    EXPECT_EQ(stream.GetSize(), 10000u);
}

TEST(LMemoryStreamTest, BlockSizeZeroAllocatesExactly)
{
    // Block size 0 makes the capacity equal the size, so each write that grows the stream also
    // reallocates.
    LMemoryStream stream(0);
    Fill(stream, "abcde");
    EXPECT_EQ(stream.GetCapacity(), 5u);
    Fill(stream, "f");
    EXPECT_EQ(stream.GetCapacity(), 6u);
}

TEST(LMemoryStreamTest, SizesOf4GiBAndRoundingPastItThrowTheAllocationText)
{
    struct Case {
        uint32_t blockSize;
        uint64_t size;
    };
    // Each case must fail. 2^32 does not fit a 32-bit size. 0xFFFFFFFF rounded to 8192, and
    // 0xFFFF0001 rounded to 0x10000, both come to exactly 2^32.
    const Case cases[] = {
        {8192, uint64_t{1} << 32},
        {0, uint64_t{1} << 32},
        {8192, std::numeric_limits<uint64_t>::max()},
        // Fits in 32 bits, but rounding up to the block would not.
        {8192, std::numeric_limits<uint32_t>::max()},
        {0x10000, 0xFFFF0001u},
    };
    for (const Case& c : cases) {
        LMemoryStream stream(c.blockSize);
        Fill(stream, "keep");
        try {
            // If SetSize returns instead of throwing, the case is reported as a failure.
            stream.SetSize(c.size);
            ADD_FAILURE() << "no exception for size " << c.size;
        } catch (const LException& e) {
            EXPECT_EQ(std::string(e.what()), OutOfMemoryText()) << c.size;
        }
        // The stream keeps its block, size and position.
        EXPECT_EQ(Contents(stream), "keep");
        // The position 4 left by Fill survives the failed resize.
        EXPECT_EQ(stream.GetPosition(), 4u);
    }
}

TEST(LMemoryStreamTest, GrowingExposesOnlyZeros)
{
    LMemoryStream stream;
    // SetBlockSize turns on keep-capacity, so the cut to 10 leaves the old 0xAA bytes in the block
    // past the size.
    stream.SetBlockSize(8192);
    Fill(stream, std::string(100, '\xAA'));
    stream.SetSize(10);
    // The kept block still holds 0xAA beyond the size; none of it comes back.
    stream.SetSize(50);
    EXPECT_EQ(Contents(stream), std::string(10, '\xAA') + std::string(40, '\0'));

    stream.SetSize(10);
    stream.SetPosition(10);
    // Skipping 20 bytes from the end grows the stream to 30, and the new bytes read as zeros.
    stream.Skip(20);
    EXPECT_EQ(stream.GetPosition(), 30u);
    EXPECT_EQ(Contents(stream), std::string(10, '\xAA') + std::string(20, '\0'));
}

TEST(LMemoryStreamTest, CapacityBelowTheSizeCutsTheSize)
{
    LMemoryStream stream(0);
    Fill(stream, "0123456789");
    // A capacity of 4 below the size of 10 cuts the size to 4 and pulls the position from 10 back
    // to 4.
    stream.SetCapacity(4);
    EXPECT_EQ(stream.GetCapacity(), 4u);
    EXPECT_EQ(stream.GetSize(), 4u);
    EXPECT_EQ(stream.GetPosition(), 4u);
    EXPECT_EQ(Contents(stream), "0123");
}

// ---- Positions -------------------------------------------------------------------------------------

TEST(LMemoryStreamTest, SeekRulesOfTheMemoryStreamAndTheBase)
{
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        int64_t offset;
        int origin;
        uint64_t memory;  // memory stream's Seek
        // PatternSource has no Seek of its own, so this column shows LStream's rule. Example: {-2,
        // 2} gives 10-2=8 for both.
        uint64_t base;    // LStream's Seek
    };
    // A 10-byte stream positioned at 4.
    const Case cases[] = {
        {3, 0, 3, 3},
        {-1, 1, 3, 3},
        {2, 1, 6, 6},
        {-2, 2, 8, 8},
        {0, 2, 10, 10},
        {5, 7, 10, 4},  // any other origin: the end for memory, no move for the base
        {-3, 7, 7, 4},
        {-3, -1, 7, 4},
        {20, 0, 10, 10},  // beyond the end lands on the size
        {5, 2, 10, 10},
        {-20, 0, 0, 0},  // before the start lands on 0
        {-20, 1, 0, 0},
        {-20, 2, 0, 0},
        {kMin, 1, 0, 0},
        {kMax, 1, 10, 10},
    };
    // Each case starts from a fresh stream at position 4, so every row is independent of the
    // others.
    for (const Case& c : cases) {
        LMemoryStream memory;
        Fill(memory, "0123456789");
        memory.SetPosition(4);
        EXPECT_EQ(memory.Seek(c.offset, c.origin), c.memory) << c.offset << "," << c.origin;
        EXPECT_EQ(memory.GetPosition(), c.memory);

        PatternSource other(10);
        other.SetPosition(4);
        EXPECT_EQ(other.Seek(c.offset, c.origin), c.base) << c.offset << "," << c.origin;
    }
}

TEST(LMemoryStreamTest, PositionBeyondTheSizeLandsOnTheSizeAndReadsNothing)
{
    LMemoryStream stream;
    Fill(stream, "abc");
    // SetPosition clamps 100 to the size of 3.
    stream.SetPosition(100);
    EXPECT_EQ(stream.GetPosition(), 3u);
    char buffer[4] = {'-', '-', '-', '-'};
    // A read at the end returns 0 and leaves the buffer untouched.
    EXPECT_EQ(stream.Read(buffer, 4), 0u);
    EXPECT_EQ(buffer[0], '-');

    stream.SetPosition(1);
    // Reading 4 bytes from position 1 gets only the 2 that remain.
    EXPECT_EQ(stream.Read(buffer, 4), 2u);
    EXPECT_EQ(std::string(buffer, 2), "bc");
    EXPECT_EQ(stream.GetPosition(), 3u);

    // Shrinking pulls the position back.
    stream.SetSize(1);
    // Shrinking the size to 1 pulls the position from 3 back to 1.
    EXPECT_EQ(stream.GetPosition(), 1u);
}

TEST(LMemoryStreamTest, WriteOverwritesAndGrowsOnlyWhenNeeded)
{
    LMemoryStream stream;
    Fill(stream, "abcdef");
    stream.SetPosition(2);
    // "XY" at position 2 overwrites in place, so the size stays 6.
    Fill(stream, "XY");
    EXPECT_EQ(Contents(stream), "abXYef");
    EXPECT_EQ(stream.GetPosition(), 4u);
    // From position 4, two bytes overwrite and two more are appended, giving size 8.
    Fill(stream, "1234");
    EXPECT_EQ(Contents(stream), "abXY1234");
    // A null source with count 0 is accepted, returns 0 and changes nothing.
    EXPECT_EQ(stream.Write(nullptr, 0), 0u);
    EXPECT_EQ(stream.GetSize(), 8u);
}

// ---- Own block as source -----------------------------------------------------------------------------

TEST(LMemoryStreamTest, SourcesInsideTheOwnBlockSurviveTheBlockMoving)
{
    {
        // Appending a copy of the stream's own bytes reallocates the block.
        LMemoryStream stream(0);
        Fill(stream, "0123456789");
        // Block size 0 forces the block to be replaced to grow from 10 to 19 bytes, while the
        // source points into that block. The expected text shows the nine bytes still arrive
        // intact.
        EXPECT_EQ(stream.Write(stream.GetMemory() + 1, 9), 9u);
        EXPECT_EQ(Contents(stream), "0123456789123456789");
    }
    {
        // Overlapping source and target while growing.
        LMemoryStream stream(0);
        Fill(stream, "0123456789");
        stream.SetPosition(3);
        // From position 3, the ten target bytes 3..12 overlap the source 0..9. The result holds
        // the original ten bytes, not bytes already overwritten.
        EXPECT_EQ(stream.Write(stream.GetMemory(), 10), 10u);
        EXPECT_EQ(Contents(stream), "0120123456789");
    }
    {
        // A typed value read from the block itself.
        LMemoryStream stream(0);
        Fill(stream, "AB");
        const uint16_t& first = *reinterpret_cast<const uint16_t*>(stream.GetMemory());
        // operator<< gets a reference into the block, so the value lies in memory that may move
        // while it is written.
        stream << first;
        EXPECT_EQ(Contents(stream), "ABAB");
    }
}

TEST(LMemoryStreamTest, CopyingAStreamIntoItself)
{
    LMemoryStream stream(0);
    Fill(stream, "0123456789");
    stream.SetPosition(6);
    // Count 0 rewinds the source, which is this stream, and copies it all
    // onto itself.
    EXPECT_EQ(stream.CopyFrom(stream, 0), 10u);
    EXPECT_EQ(Contents(stream), "0123456789");
    EXPECT_EQ(stream.GetPosition(), 10u);

    stream.SetPosition(2);
    EXPECT_EQ(stream.CopyFrom(stream, 3), 5u);
    EXPECT_EQ(Contents(stream), "0123456789");

    stream.SetPosition(4);
    // Both whole-stream calls report the bytes from the position to the end: 10-4=6 and 10-7=3.
    // LoadFromStream leaves the position where it was.
    EXPECT_EQ(stream.SaveToStream(stream), 6u);
    EXPECT_EQ(Contents(stream), "0123456789");
    EXPECT_EQ(stream.GetPosition(), 10u);

    stream.SetPosition(7);
    EXPECT_EQ(stream.LoadFromStream(stream), 3u);
    EXPECT_EQ(Contents(stream), "0123456789");
    EXPECT_EQ(stream.GetPosition(), 7u);
}

// ---- MoveFrom ------------------------------------------------------------------------------------

TEST(LMemoryStreamTest, MoveFromHandsTheBlockOverWithoutCopying)
{
    LMemoryStream from(1024);
    // The constructor's block of 1024 is replaced by 2048. SetBlockSize also sets the
    // keep-capacity flag on the source.
    from.SetBlockSize(2048);
    Fill(from, "payload");
    from.SetPosition(3);
    BYTE* block = from.GetMemory();
    const uint32_t capacity = from.GetCapacity();

    LMemoryStream to;
    Fill(to, "old content");
    LMemoryStream& returned = to.MoveFrom(from);
    // MoveFrom returns the stream it took from, not this one.
    EXPECT_EQ(&returned, &from);

    // The block pointer itself changes owner, so no bytes are copied.
    EXPECT_EQ(to.GetMemory(), block);
    EXPECT_EQ(to.GetCapacity(), capacity);
    EXPECT_EQ(to.GetBlockSize(), 2048u);
    EXPECT_EQ(to.GetPosition(), 3u);
    EXPECT_EQ(Contents(to), "payload");
    EXPECT_FALSE(to.GetKeepCapacity());  // this stream's own flag stays

    // The source is left empty but keeps its block size and its own flag.
    EXPECT_EQ(from.GetMemory(), nullptr);
    EXPECT_EQ(from.GetSize(), 0u);
    EXPECT_EQ(from.GetPosition(), 0u);
    EXPECT_EQ(from.GetCapacity(), 0u);
    EXPECT_EQ(from.GetBlockSize(), 2048u);
    EXPECT_TRUE(from.GetKeepCapacity());

    // Moving from itself changes nothing.
    to.MoveFrom(to);
    EXPECT_EQ(Contents(to), "payload");
}

// ---- Raw writers -----------------------------------------------------------------------------------

TEST(LMemoryStreamTest, ZerosFillAndSkip)
{
    LMemoryStream stream;
    Fill(stream, "abcdef");
    stream.SetPosition(4);
    // From position 4, the zeros overwrite "ef" and append two more, giving size 8.
    EXPECT_EQ(stream.WriteZeros(4), 4u);
    EXPECT_EQ(Contents(stream), std::string("abcd\0\0\0\0", 8));
    EXPECT_EQ(stream.GetPosition(), 8u);
    EXPECT_EQ(stream.WriteZeros(0), 0u);

    // Skip within the data moves only; beyond it the size grows.
    stream.SetPosition(1);
    stream.Skip(2);
    EXPECT_EQ(stream.GetPosition(), 3u);
    EXPECT_EQ(stream.GetSize(), 8u);
    // Skip passes the size, so the size grows to the new position 13.
    stream.Skip(10);
    EXPECT_EQ(stream.GetPosition(), 13u);
    EXPECT_EQ(stream.GetSize(), 13u);
    EXPECT_EQ(Contents(stream).substr(0, 4), "abcd");

    stream.SetPosition(5);
    // ZeroFill clears the whole size regardless of the position, and leaves the position at 5.
    stream.ZeroFill();
    EXPECT_EQ(Contents(stream), std::string(13, '\0'));
    EXPECT_EQ(stream.GetPosition(), 5u);
}

TEST(LMemoryStreamTest, ClearEmptiesAndRewinds)
{
    LMemoryStream stream;
    Fill(stream, "abc");
    stream.Clear();
    EXPECT_EQ(stream.GetSize(), 0u);
    EXPECT_EQ(stream.GetPosition(), 0u);
    // Without keep-capacity, Clear frees the block.
    EXPECT_EQ(stream.GetCapacity(), 0u);
    EXPECT_EQ(stream.GetStreamType(), stMemory);
}

// ---- A stream over a fixed buffer ----------------------------------------------------------------

// The memory stream's fields over a caller's heap buffer of exactly `size`
// bytes: only the room primitive and SetSize differ from a growing stream.
class FixedWindow : public LMemoryStream {
public:
    // The constructor sets the protected fields directly, so the window starts full at its
    // buffer's size.
    FixedWindow(BYTE* buffer, uint32_t size)
    {
        m_memory = buffer;
        m_size = size;
        m_capacity = size;
    }
    // Clears the fields before the base destructor runs. The buffer stays with the test, which
    // frees it with std::free.
    ~FixedWindow() override
    {
        m_memory = nullptr;
        m_capacity = 0;
        m_size = 0;
    }
    // An empty SetSize means no writer can grow the window past its buffer.
    void SetSize(uint64_t) override {}

protected:
    uint32_t MakeRoom(uint64_t position, uint32_t count) override
    {
        // Grants no more than the bytes left before the size. From position 2 in 6 bytes, a
        // request of 8 gets 4.
        return static_cast<uint32_t>(std::min<uint64_t>(count, m_size - position));
    }
};

TEST(LMemoryStreamTest, EveryWriterGoesThroughTheRoomPrimitive)
{
    struct Case {
        const char* name;
        void (*write)(LMemoryStream&);
        // "typed" writes the little-endian image of 0x3837363534333231, whose first four bytes are
        // "1234". "wide" writes 2 bytes per unit, so only "ab" fits.
        std::string bytes;  // the 6 buffer bytes afterwards, written from position 2
    };
    const Case cases[] = {
        {"Write", [](LMemoryStream& s) { s.Write("abcdefgh", 8); }, "..abcd"},
        {"WriteText", [](LMemoryStream& s) { s.WriteText("abcdefgh"); }, "..abcd"},
        {"string", [](LMemoryStream& s) { s << std::string("abcdefgh"); }, "..abcd"},
        {"wide", [](LMemoryStream& s) { s << u"abc"; }, std::string("..a\0b\0", 6)},
        {"WriteFormat", [](LMemoryStream& s) { s.WriteFormat("%d", 123456); }, "..1234"},
        {"WriteZeros", [](LMemoryStream& s) { s.WriteZeros(100); }, std::string("..\0\0\0\0", 6)},
        {"Skip", [](LMemoryStream& s) { s.Skip(100); }, "......"},
        {"typed", [](LMemoryStream& s) { s << int64_t{0x3837363534333231}; }, "..1234"},
        {"CopyFrom",
         [](LMemoryStream& s) {
             PatternSource source(100);
             s.CopyFrom(source, 0);
         },
         ".." + streamtest::PatternBytes(0, 4)},
        {"LoadFromStream",
         [](LMemoryStream& s) {
             LMemoryStream source;
             source << "wxyz0123";
             source.SetPosition(0);
             // LoadFromStream leaves the position at 2, as the self-copy test shows. Skip(4) then
             // brings it to 6.
             s.LoadFromStream(source);
             s.Skip(4);
         },
         "..wxyz"},
    };
    for (const Case& c : cases) {
        BYTE* buffer = static_cast<BYTE*>(std::malloc(6));
        // The dots mark bytes no writer touched; "Skip" leaves all six in place.
        std::memset(buffer, '.', 6);
        {
            FixedWindow window(buffer, 6);
            window.SetPosition(2);
            c.write(window);
            // For every writer, the size stays 6 and the position stops at the window's end.
            EXPECT_EQ(window.GetSize(), 6u) << c.name;
            EXPECT_EQ(window.GetPosition(), 6u) << c.name;
        }
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), c.bytes) << c.name;
        std::free(buffer);
    }
}

}  // namespace
