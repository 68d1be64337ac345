/*
 * Tests the LZRW1 codec on raw buffers and through streams. A block starts with a 4-byte header
 * whose first byte is 0 for compressed data and 1 for a stored copy. Groups follow, each a 16-bit
 * little-endian control word and up to 16 items, where a set bit marks a two-byte copy item and a
 * clear bit a literal byte. Compress sizes the output to input plus kLzrw1Overhead and trims it to
 * the reported length. Decompress fences the output with guard bytes, so any write outside the
 * capacity fails the test.
 */
#include "lib/system/compression/Lzrw1.h"

#include "lib/core/streams/QuoteStream.h"
#include "lib/core/streams/Stream.h"
#include "tests/lib/system/system_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using systemtest::Hex;
using systemtest::MemoryText;
using Bytes = std::vector<uint8_t>;

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct Compressed {
    bool result;
    Bytes block;
};

Compressed Compress(const Bytes& input)
{
    // The buffer is filled with 0xCC and sized to input plus kLzrw1Overhead. After the call it is
    // cut to the reported length, which must fit in that buffer.
    Bytes output(input.size() + kLzrw1Overhead, 0xCC);
    uint32_t length = 0;
    const bool result = LZRW1Compress(input.data(), static_cast<uint32_t>(input.size()), output.data(), &length);
    EXPECT_LE(length, output.size());
    output.resize(length);
    return {result, output};
}

struct Decompressed {
    bool result;
    Bytes output;
};

// Decompresses into a buffer of capacity bytes framed by guard bytes that
// must stay untouched.
Decompressed Decompress(const Bytes& block, uint32_t capacity)
{
    // 64 guard bytes of 0xA5 lie on each side of the capacity; a write before or past the output
    // shows as a changed guard.
    constexpr size_t kGuard = 64;
    Bytes buffer(capacity + 2 * kGuard, 0xA5);
    // 12345 is larger than every capacity these tests pass, so a length the decoder never sets
    // fails the EXPECT_LE below.
    uint32_t length = 12345;
    const bool result =
        LZRW1Decompress(block.data(), static_cast<uint32_t>(block.size()), buffer.data() + kGuard, capacity, &length);
    for (size_t i = 0; i < kGuard; ++i) {
        EXPECT_EQ(buffer[i], 0xA5) << "written before the output: " << Hex(block.data(), block.size());
        EXPECT_EQ(buffer[kGuard + capacity + i], 0xA5)
            << "written past the capacity: " << Hex(block.data(), block.size());
    }
    EXPECT_LE(length, capacity);
    // The min keeps a reported length beyond the capacity from pulling guard bytes into the
    // result.
    return {result, Bytes(buffer.begin() + kGuard, buffer.begin() + kGuard + std::min(length, capacity))};
}

// The 4-byte header: the flag byte, then three zeros.
Bytes Header(uint8_t flag) { return {flag, 0, 0, 0}; }

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Lzrw1CodecTest, ExactBlocks)
{
    // The control word 0xFFFE makes item 0 a literal and items 1 to 15 copies. Literal 'a' and a
    // 16-byte copy at offset 1 come first, and the loop adds 14 more 16-byte copies, so 1 + 15 *
    // 16 = 241 bytes fill exactly one group.
    Bytes a241 = Concat(Header(0), {0xFE, 0xFF, 0x61, 0x0F, 0x01});
    for (int i = 0; i < 14; ++i)
        a241 = Concat(a241, {0x0F, 0x10});
    // 16 distinct bytes have no match, so the compressor stores them.
    Bytes counting;
    for (uint8_t i = 0; i < 16; ++i)
        counting.push_back(i);

    struct Case {
        const char* name;
        Bytes input;
        Bytes block;
        bool result;
    };
    // In "ab x 10", control word 0x0004 marks only the third item as a copy. The items are 'a',
    // 'b', a copy of 16 bytes at offset 2, then 'a' and 'b' as literals, 20 bytes in all.
    const Case cases[] = {
        {"ab x 10",
         FromText("abababababababababab"),
         Concat(Header(0), {0x04, 0x00, 0x61, 0x62, 0x0F, 0x02, 0x61, 0x62}),
         true},
        {"a x 17: one literal, offset 1 length 16",
         Bytes(17, 'a'),
         Concat(Header(0), {0x02, 0x00, 0x61, 0x0F, 0x01}),
         true},
        {"a x 241: the last group is full, no empty control word", Bytes(241, 'a'), a241, true},
        {"a x 242: a second group with one literal", Bytes(242, 'a'), Concat(a241, {0x00, 0x00, 0x61}), true},
        {"16 bytes that do not repeat: overrun", counting, Concat(Header(1), counting), false},
        {"empty input", Bytes(), Header(1), false},
        {"5 bytes", FromText("abcde"), Concat(Header(1), FromText("abcde")), false},
    };
    // Each case compresses, compares the exact bytes as hex, then decodes into exactly the input's
    // size.
    for (const Case& c : cases) {
        const Compressed compressed = Compress(c.input);
        EXPECT_EQ(compressed.result, c.result) << c.name;
        EXPECT_EQ(Hex(compressed.block.data(), compressed.block.size()), Hex(c.block.data(), c.block.size())) << c.name;
        const Decompressed back = Decompress(compressed.block, static_cast<uint32_t>(c.input.size()));
        EXPECT_EQ(back.result, c.result) << c.name;  // a flag-1 block decodes but reports false
        EXPECT_EQ(back.output, c.input) << c.name;
    }
}

TEST(Lzrw1CodecTest, ZerosCompressWell)
{
    const Bytes zeros(4096, 0);
    const Compressed compressed = Compress(zeros);
    EXPECT_TRUE(compressed.result);
    // The exact size pins down the compressor's output for a long run of zeros.
    EXPECT_EQ(compressed.block.size(), 564u);
    const Decompressed back = Decompress(compressed.block, 4096);
    EXPECT_TRUE(back.result);
    EXPECT_EQ(back.output, zeros);
}

TEST(Lzrw1CodecTest, ShortCopyItemsDecode)
{
    // Literal 'x', then copies of length 1 and 2 at offset 1: items the
    // compressor never writes but the format encodes.
    const Bytes block = Concat(Header(0), {0x06, 0x00, 'x', 0x00, 0x01, 0x01, 0x01});
    // Control word 0x0006 marks items 1 and 2 as copies. 0x00 0x01 copies 1 byte and 0x01 0x01
    // copies 2 bytes, both at offset 1, so 'x' grows to "xxxx" within the capacity of 10.
    const Decompressed back = Decompress(block, 10);
    EXPECT_TRUE(back.result);
    EXPECT_EQ(back.output, FromText("xxxx"));
}

// Builds input from repeated words, runs of 1 to 40 equal bytes and single random bytes, picked
// one at a time until length is reached, then cut to exactly length.
Bytes Structured(std::mt19937& random, size_t length)
{
    static const char* const kWords[] = {"alpha ", "beta ", "gamma ", "\r\n", "0000", "delta-epsilon "};
    Bytes bytes;
    while (bytes.size() < length) {
        const int kind = static_cast<int>(random() % 3);
        if (kind == 0) {
            const std::string word = kWords[random() % 6];
            bytes.insert(bytes.end(), word.begin(), word.end());
        } else if (kind == 1) {
            bytes.insert(bytes.end(), 1 + random() % 40, static_cast<uint8_t>(random()));
        } else {
            bytes.push_back(static_cast<uint8_t>(random()));
        }
    }
    bytes.resize(length);
    return bytes;
}

TEST(Lzrw1CodecTest, RoundTrips)
{
    std::vector<size_t> lengths;
    // Lengths every 37 bytes up to 5000, plus every length within 8 of 16, 256 and 4095.
    for (size_t n = 0; n <= 5000; n += 37)
        lengths.push_back(n);
    for (size_t centre : {16, 256, 4095}) {
        for (size_t n = centre - 8; n <= centre + 8; ++n)
            lengths.push_back(n);
    }
    std::mt19937 random(1106);
    for (size_t n : lengths) {
        // Three inputs for each length: random bytes, structured text, and one repeated byte.
        for (int kind = 0; kind < 3; ++kind) {
            Bytes input;
            if (kind == 0) {
                input.resize(n);
                for (uint8_t& b : input)
                    b = static_cast<uint8_t>(random());
            } else if (kind == 1) {
                input = Structured(random, n);
            } else {
                input.assign(n, static_cast<uint8_t>('z'));
            }
            const Compressed compressed = Compress(input);
            // The block never goes past the bound the caller allocates.
            ASSERT_LE(compressed.block.size(), n + kLzrw1Overhead);
            // Compression reports success exactly when the block is smaller than the input. For
            // length 0 the stored block is the 4-byte header, which is larger, so the result is
            // false.
            EXPECT_EQ(compressed.result, compressed.block.size() < n);
            const Decompressed back = Decompress(compressed.block, static_cast<uint32_t>(n));
            ASSERT_EQ(back.output, input) << "kind " << kind << " input " << Hex(input.data(), input.size());
            // Decoding reports true only for a flag-0 block, though a flag-1 block still gives
            // back the input.
            EXPECT_EQ(back.result, compressed.block[0] == 0);
        }
    }
}

TEST(Lzrw1CodecTest, CorruptBlocksAreRefused)
{
    struct Case {
        const char* name;
        Bytes block;
        uint32_t capacity;
    };
    // Each block breaks one rule: too short, cut inside a control word or copy item, a group with
    // no item, a copy reaching before the output or with offset 0, or more output than the
    // capacity (a literal plus 16 copied bytes is 17 for a capacity of 16).
    const Case cases[] = {
        {"shorter than the header", {0, 0, 0}, 100},
        {"empty", {}, 100},
        {"ends inside a control word", Concat(Header(0), {0x00}), 100},
        {"ends inside a later control word",
         Concat(Header(0), {0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 0}),
         100},
        // A group is never written without an item.
        {"a control word and no item", Concat(Header(0), {0x00, 0x00}), 100},
        {"a full group, then a control word and no item",
         Concat(Header(0),
                {0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 0, 0}),
         100},
        {"ends inside a copy item", Concat(Header(0), {0x02, 0x00, 'a', 0x0F}), 100},
        {"copy before the start of the output", Concat(Header(0), {0x02, 0x00, 'a', 0x0F, 0x02}), 100},
        {"copy with offset 0", Concat(Header(0), {0x02, 0x00, 'a', 0x0F, 0x00}), 100},
        {"copy as the first item", Concat(Header(0), {0x01, 0x00, 0x0F, 0x01}), 100},
        {"copy past the capacity", Concat(Header(0), {0x02, 0x00, 'a', 0x0F, 0x01}), 16},
        {"literal past the capacity", Concat(Header(0), {0x00, 0x00, 'a', 'b', 'c'}), 2},
        {"stored block larger than the capacity", Concat(Header(1), FromText("abcdef")), 5},
    };
    for (const Case& c : cases) {
        const Decompressed back = Decompress(c.block, c.capacity);
        EXPECT_FALSE(back.result) << c.name;
    }
    // The header alone, with no group at all, is the block of an empty input.
    const Decompressed empty = Decompress(Header(0), 100);
    EXPECT_TRUE(empty.result);
    EXPECT_TRUE(empty.output.empty());
}

TEST(Lzrw1CodecTest, FuzzedBlocksStayInsideTheirBuffers)
{
    std::mt19937 random(31106);
    // A valid compressed block of structured data is the base for the mutated rounds.
    const Bytes seed = Compress(Structured(random, 3000)).block;
    for (int round = 0; round < 100000; ++round) {
        Bytes block;
        // Even rounds use up to 199 random bytes. Three times in four the flag byte is forced to
        // 0, so decoding of compressed groups is reached.
        if (round % 2 == 0) {
            block.resize(random() % 200);
            for (uint8_t& b : block)
                b = static_cast<uint8_t>(random());
            if (!block.empty() && random() % 4 != 0)
                block[0] = 0;
        } else {
            // Odd rounds flip 1 to 8 bytes after the header of the valid block. Each XOR value is
            // non-zero, so every flip changes a byte, and one round in three cuts the block to a
            // shorter random length.
            block = seed;
            const int flips = 1 + static_cast<int>(random() % 8);
            for (int i = 0; i < flips; ++i)
                block[4 + random() % (block.size() - 4)] ^= static_cast<uint8_t>(1 + random() % 255);
            if (random() % 3 == 0)
                block.resize(random() % block.size());
        }
        // Capacities from 0 to 3999 fall both below and above the 3000 bytes the seed decodes to.
        const uint32_t capacity = static_cast<uint32_t>(random() % 4000);
        Decompress(block, capacity);  // checks the guards
        // Stops at the first failing round and prints the round, the capacity and the block, so
        // the failure can be replayed.
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "round " << round << " capacity " << capacity << " block "
                          << Hex(block.data(), block.size());
            return;
        }
    }
}

TEST(Lzrw1StreamTest, CompressSizesTheTargetAndDecompressRestores)
{
    std::mt19937 random(2106);
    const Bytes data = Structured(random, 5000);
    LMemoryStream source;
    source.Write(data.data(), static_cast<uint32_t>(data.size()));  // position at the end: ignored

    LMemoryStream block;  // empty: enlarged before the compressor writes
    ASSERT_TRUE(LZRW1CompressStream(source, block));
    // The stream result must match the raw codec's block byte for byte, and the block stream's
    // size must be set to the compressed length.
    const Compressed direct = Compress(data);
    EXPECT_EQ(block.GetSize(), direct.block.size());
    EXPECT_EQ(MemoryText(block), std::string(direct.block.begin(), direct.block.end()));

    LMemoryStream restored;
    // The target is given the original length before decoding, since decoding does not grow it.
    restored.SetSize(data.size());
    ASSERT_TRUE(LZRW1DecompressStream(block, restored));
    EXPECT_EQ(MemoryText(restored), std::string(data.begin(), data.end()));

    // A target sized too small for the output refuses without growing.
    LMemoryStream small;
    small.SetSize(100);
    EXPECT_FALSE(LZRW1DecompressStream(block, small));
    EXPECT_EQ(small.GetSize(), 100u);
}

TEST(Lzrw1StreamTest, StoredBlockIsCopiedOutButReportsFalse)
{
    LMemoryStream source;
    source.Write("abcde", 5);
    LMemoryStream block;
    EXPECT_FALSE(LZRW1CompressStream(source, block));
    EXPECT_EQ(block.GetSize(), 5u + kLzrw1Overhead);  // enlarged, holding the attempt
    // Keeps the 4-byte header plus the 5 stored bytes, the same block as Header(1) plus "abcde" in
    // the exact-block cases.
    block.SetSize(9);

    LMemoryStream target;
    target.SetSize(20);
    // The stored bytes are copied to the start of the 20-byte target, yet the call reports false
    // and leaves the size at 20.
    EXPECT_FALSE(LZRW1DecompressStream(block, target));
    EXPECT_EQ(target.GetSize(), 20u);
    EXPECT_EQ(MemoryText(target).substr(0, 5), "abcde");
}

TEST(Lzrw1StreamTest, FixedBufferTargetsAreRefusedUntouched)
{
    const Bytes data(3000, 'k');
    LMemoryStream source;
    source.Write(data.data(), static_cast<uint32_t>(data.size()));
    LMemoryStream block;
    ASSERT_TRUE(LZRW1CompressStream(source, block));

    // Room enough for either result, yet its size cannot follow: refused.
    std::vector<uint8_t> buffer(4000, 0x5A);
    // Both stream calls refuse before writing, which the unchanged 0x5A fill and the unchanged
    // size of 4000 confirm.
    LQuoteStream quote(buffer.data(), buffer.size(), false);
    EXPECT_FALSE(LZRW1CompressStream(source, quote));
    EXPECT_FALSE(LZRW1DecompressStream(block, quote));
    EXPECT_EQ(buffer, std::vector<uint8_t>(4000, 0x5A));
    EXPECT_EQ(quote.GetSize(), 4000u);
}

}  // namespace
