/*
 * Tests a memory stream laid over a fixed buffer: its size is always the buffer's length, every
 * write path clips at the buffer's end, and the buffer is either owned by the stream or left with
 * the caller. NewDotted gives each test an exactly sized heap buffer, so AddressSanitizer catches
 * a write past it. The table-driven test sends each writer inherited from LMemoryStream through a
 * 6-byte buffer starting at position 2, leaving 4 bytes of room. Other tests show that resizing is
 * ignored, that memory handover is refused both ways, and which buffer and size the constructor
 * refuses.
 */
#include "lib/core/streams/QuoteStream.h"

#include "tests/lib/core/streams/stream_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using streamtest::Contents;
using streamtest::PatternBytes;
using streamtest::PatternSource;

// An owned heap buffer of exactly `size` bytes filled with '.', so that
// AddressSanitizer sees any byte written past it.
LQuoteStream* NewDotted(uint32_t size)
{
    // The dots make untouched bytes visible in the expected contents.
    auto* buffer = new uint8_t[size];
    std::memset(buffer, '.', size);
    // true makes the stream the buffer's owner, unlike the false used by the caller-buffer test.
    return new LQuoteStream(buffer, size, true);
}

TEST(LQuoteStreamTest, WriteClipsToTheRoomLeft)
{
    std::unique_ptr<LQuoteStream> stream(NewDotted(10));
    stream->SetPosition(4);
    // Position 4 in a 10-byte buffer leaves room for 6 of the 16 bytes; a write at the end then
    // returns 0.
    EXPECT_EQ(stream->Write("0123456789abcdef", 16), 6u);
    EXPECT_EQ(stream->GetPosition(), 10u);
    EXPECT_EQ(Contents(*stream), "....012345");
    EXPECT_EQ(stream->Write("x", 1), 0u);
    EXPECT_EQ(stream->GetStreamType(), stMemory);
}

TEST(LQuoteStreamTest, SizeIsFixedAndClearZeroesTheWholeBuffer)
{
    std::unique_ptr<LQuoteStream> stream(NewDotted(10));
    const BYTE* buffer = stream->GetMemory();
    // Neither a larger nor a smaller size changes the fixed size of 10.
    stream->SetSize(100);
    EXPECT_EQ(stream->GetSize(), 10u);
    stream->SetSize(3);
    EXPECT_EQ(stream->GetSize(), 10u);
    // Capacity and block-size changes leave the memory pointer and the capacity as they were, and
    // keep-capacity reads false.
    stream->SetCapacity(0);
    stream->SetBlockSize(1);
    EXPECT_EQ(stream->GetMemory(), buffer);
    EXPECT_EQ(stream->GetCapacity(), 10u);
    EXPECT_FALSE(stream->GetKeepCapacity());

    stream->SetPosition(7);
    // Clear zeroes all 10 bytes and rewinds to 0, but the size stays 10.
    stream->Clear();
    EXPECT_EQ(stream->GetPosition(), 0u);
    EXPECT_EQ(stream->GetSize(), 10u);
    EXPECT_EQ(Contents(*stream), std::string(10, '\0'));
}

TEST(LQuoteStreamTest, ACallersBufferIsLeftAloneWhenNotOwned)
{
    std::string buffer = "abcdefghij";
    {
        LQuoteStream stream(buffer.data(), buffer.size(), false);
        stream.SetPosition(8);
        // At position 8 only "XY" fits into the last two bytes; the stream's end frees nothing
        // because it does not own the buffer.
        stream << "XYZ";
        EXPECT_EQ(stream.GetMemory(), reinterpret_cast<BYTE*>(buffer.data()));
    }
    // Still the caller's (AddressSanitizer reports a free of string memory).
    EXPECT_EQ(buffer, "abcdefghXY");
}

TEST(LQuoteStreamTest, EveryInheritedWriterClips)
{
    struct Case {
        const char* name;
        void (*write)(LMemoryStream&);
        // Each expected string is all 6 bytes, the first two still dots.
        std::string bytes;  // the 6 buffer bytes afterwards, written from position 2
    };
    // Four bytes of room: u"abc" keeps "a\0b\0", and the 8-byte integer keeps only four of its
    // bytes.
    const Case cases[] = {
        {"WriteText", [](LMemoryStream& s) { s.WriteText("abcdefgh"); }, "..abcd"},
        {"narrow operator", [](LMemoryStream& s) { s << "abcdefgh"; }, "..abcd"},
        {"wide operator", [](LMemoryStream& s) { s << u"abc"; }, std::string("..a\0b\0", 6)},
        {"string", [](LMemoryStream& s) { s << std::u16string(u"xyz"); }, std::string("..x\0y\0", 6)},
        {"WriteFormat", [](LMemoryStream& s) { s.WriteFormat("%d", 123456); }, "..1234"},
        {"WriteZeros", [](LMemoryStream& s) { EXPECT_EQ(s.WriteZeros(100), 4u); }, std::string("..\0\0\0\0", 6)},
        {"Skip", [](LMemoryStream& s) { s.Skip(100); }, "......"},
        {"typed", [](LMemoryStream& s) { s << int64_t{0x3837363534333231}; }, "..1234"},
        {"WriteUTF8AsUnicode", [](LMemoryStream& s) { s.WriteUTF8AsUnicode("abc", -1); }, std::string("..a\0b\0", 6)},
        {"WriteUnicodeAsCodePage", [](LMemoryStream& s) { s.WriteUnicodeAsCodePage(u"abcdef", -1, 936); }, "..abcd"},
        {"WriteUTF8AsCodePage", [](LMemoryStream& s) { s.WriteUTF8AsCodePage("abcdef", -1, 54936); }, "..abcd"},
        {"LoadFromStream",
         [](LMemoryStream& s) {
             LMemoryStream source;
             source << "wxyz0123";
             source.SetPosition(0);
             EXPECT_EQ(s.LoadFromStream(source), 4u);
             s.Skip(4);
         },
         "..wxyz"},
        {"base CopyFrom",
         [](LMemoryStream& s) {
             PatternSource source(100);
             // The qualified call runs LStream's own CopyFrom instead of the override.
             s.LStream::CopyFrom(source, 0);
         },
         ".." + PatternBytes(0, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<LQuoteStream> stream(NewDotted(6));
        stream->SetPosition(2);
        c.write(*stream);
        // No writer enlarges the buffer or moves the position past its end.
        EXPECT_EQ(stream->GetSize(), 6u);
        EXPECT_LE(stream->GetPosition(), 6u);
        EXPECT_EQ(Contents(*stream), c.bytes);
    }
}

TEST(LQuoteStreamTest, MoveFromIsRefusedInEitherDirection)
{
    std::unique_ptr<LQuoteStream> quote(NewDotted(4));
    LMemoryStream memory;
    memory << "abc";
    const std::string refusal = "A stream over a fixed buffer cannot hand its memory over";
    try {
        // Taking memory from a quote stream and handing memory to one both throw; the final checks
        // show neither stream changed.
        memory.MoveFrom(*quote);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), refusal);
    }
    try {
        quote->MoveFrom(memory);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), refusal);
    }
    EXPECT_EQ(Contents(memory), "abc");
    EXPECT_EQ(Contents(*quote), "....");
}

TEST(LQuoteStreamTest, CopyFromFillsAtThePositionWithoutMovingIt)
{
    std::unique_ptr<LQuoteStream> stream(NewDotted(8));
    stream->SetPosition(3);
    PatternSource source(100);
    source.SetPosition(10);
    // Count 0: the source is rewound; the room left (5 bytes) limits it.
    EXPECT_EQ(stream->CopyFrom(source, 0), 5u);
    EXPECT_EQ(stream->GetPosition(), 3u);
    EXPECT_EQ(source.GetPosition(), 5u);
    EXPECT_EQ(Contents(*stream), "..." + PatternBytes(0, 5));

    // What the source's Read delivers is what comes back.
    PatternSource slow(100);
    slow.maxPiece = 2;
    // The source delivers at most 2 bytes per Read, so 2 of the 4 requested come back.
    EXPECT_EQ(stream->CopyFrom(slow, 4), 2u);
    // An exhausted source gives 0.
    slow.SetPosition(100);
    EXPECT_EQ(stream->CopyFrom(slow, 7), 0u);
}

TEST(LQuoteStreamTest, AMemoryTargetThatSavesIntoItIsClipped)
{
    std::unique_ptr<LQuoteStream> target(NewDotted(5));
    LMemoryStream source;
    source << "0123456789";
    source.SetPosition(0);
    // Saving 10 bytes into a 5-byte target stores and reports only the first 5.
    EXPECT_EQ(source.SaveToStream(*target), 5u);
    EXPECT_EQ(Contents(*target), "01234");
}

TEST(LQuoteStreamTest, RefusesWhatAMemoryStreamCannotStandFor)
{
    uint8_t byte = 0;
    struct Case {
        void* buffer;
        uint64_t size;
        const char* text;
    };
    const Case cases[] = {
        {&byte, uint64_t{1} << 32, "A quote stream holds less than 4 GiB"},
        {nullptr, 1, "A quote stream needs a buffer"},
    };
    for (const Case& c : cases) {
        try {
            LQuoteStream stream(c.buffer, c.size, false);
            ADD_FAILURE() << "no exception for size " << c.size;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
    // A null buffer is accepted only with size 0; writes then return 0 and Clear has nothing to
    // zero.
    LQuoteStream empty(nullptr, 0, false);
    EXPECT_EQ(empty.Write("a", 1), 0u);
    empty.Clear();
    EXPECT_EQ(empty.GetSize(), 0u);
}

}  // namespace
