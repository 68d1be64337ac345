/*
 * Checks the checksum routines against ByteLoop, a reference that takes one byte per step through
 * the library's own table, and checks that table against zlib's. Buffer sums, update calls split
 * in two, every update function (the portable one, the dispatching UpdateCRC32 and each vector
 * form reported present) and stream sums over files and memory streams must all equal that
 * reference. GenerateCRC32 logs an error whenever its result is zero: for empty input, a null or
 * exhausted stream, or data whose sum really is zero. The tests read that log through Entries
 * after each call. A stream sum with a positive count leaves the position where it was, and count
 * 0 leaves it at the start.
 */
#include "lib/system/hashes/Checksum.h"

#include "lib/core/streams/FileStream.h"
#include "lib/core/streams/Stream.h"
#include "lib/system/hashes/ChecksumInternal.h"
#include "tests/lib/system/system_test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using systemtest::Hex;

// The one log line GenerateCRC32 writes whenever its result is zero.
const std::u16string kChecksumError = u"2|GenerateCRC32|Read data generate a CRC32 checksum error.";

// The checksum written out byte by byte from its definition: the reference
// for the sliced implementation.
uint32_t ByteLoop(const std::string& bytes, uint32_t value = 0)
{
    // Each byte is shifted in at the low end, while the top byte is shifted out and replaced by
    // its table entry. For abc from 0 the top byte stays 0 through all three steps, and entry 0 is
    // zero, so the result is 0x00616263, as BufferValues expects.
    const uint32_t* table = GetCRC32Table();
    for (unsigned char b : bytes)
        value = ((value << 8) | b) ^ table[value >> 24];
    return value;
}

std::string RandomBytes(std::mt19937& random, size_t length)
{
    std::string bytes(length, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

class ChecksumTest : public systemtest::UtilityTest {
protected:
    std::string WriteFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

TEST(ChecksumTableTest, EqualsTheIndependentReflectedTable)
{
    // zlib's table is the outside reference, compared entry by entry.
    const z_crc_t* reference = get_crc_table();
    const uint32_t* table = GetCRC32Table();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(table[i], reference[i]) << "entry " << i;
    EXPECT_EQ(table[1], 0x77073096u);
}

TEST_F(ChecksumTest, BufferValues)
{
    struct Case {
        std::string data;
        uint32_t expected;
        bool logged;
    };
    const Case cases[] = {
        {"abc", 0x00616263u, false},
        {"123456789", 0x4D3A139Eu, false},
        {"The quick brown fox jumps over the lazy dog", 0x4D50DEFFu, false},
        {"", 0u, true},
        {std::string(4, '\0'), 0u, true},  // a genuine 0 is reported as the error
    };
    // A zero result is logged even when zero is the true sum, as with four zero bytes. Nonzero
    // sums log nothing.
    for (const Case& c : cases) {
        EXPECT_EQ(GenerateCRC32(c.data.data(), c.data.size()), c.expected) << c.data;
        const std::vector<std::u16string> entries = Entries();
        if (c.logged)
            EXPECT_EQ(entries, std::vector<std::u16string>{kChecksumError}) << Hex(c.data);
        else
            EXPECT_TRUE(entries.empty()) << c.data;
    }
    // Not the standard CRC-32 of the same text.
    EXPECT_NE(GenerateCRC32("123456789", 9), 0xCBF43926u);
}

TEST(ChecksumUpdateTest, SlicedUpdateEqualsTheByteLoop)
{
    std::mt19937 random(2107);
    for (int round = 0; round < 2000; ++round) {
        const std::string bytes = RandomBytes(random, random() % 300);
        // Every third round starts from 0 and the others from a random running value.
        const uint32_t start = round % 3 == 0 ? 0u : static_cast<uint32_t>(random());
        ASSERT_EQ(UpdateCRC32(bytes.data(), bytes.size(), start), ByteLoop(bytes, start))
            << "start " << start << " data " << Hex(bytes);
        // Split in two pieces, the running value carried across.
        const size_t cut = bytes.empty() ? 0 : random() % bytes.size();
        const uint32_t first = UpdateCRC32(bytes.data(), cut, start);
        ASSERT_EQ(UpdateCRC32(bytes.data() + cut, bytes.size() - cut, first), ByteLoop(bytes, start))
            << "cut " << cut << " data " << Hex(bytes);
    }
}

// The portable code on every machine and each vector form the processor runs
// give the byte loop's value over lengths around their block sizes (128 and
// 256 bytes) and random ones, at every alignment, from any running value.
TEST(ChecksumUpdateTest, EveryUpdateFunctionEqualsTheByteLoop)
{
    // nullptr stands for UpdateCRC32 itself, which picks an implementation. Each vector form
    // reported present is also tested directly.
    std::vector<std::pair<const char*, checksum::UpdateFunction>> functions = {{"portable", checksum::PortableUpdate},
                                                                               {"chosen", nullptr}};
    for (const auto& form : checksum::VectorUpdatesPresent())
        functions.push_back(form);
    std::mt19937 random(3607);
    // The extra 200 bytes beyond one mebibyte leave room for the longest length at any offset
    // below 64.
    const std::string buffer = RandomBytes(random, (1 << 20) + 200);
    std::vector<size_t> lengths = {
        0, 1, 127, 128, 255, 256, 257, 383, 384, 511, 512, 513, 767, 768, 1023, 1024, 1025, 4096 + 77, 1 << 20};
    for (int k = 0; k < 300; ++k)
        lengths.push_back(random() % 5000);
    for (const auto& [name, function] : functions) {
        SCOPED_TRACE(name);
        for (size_t length : lengths) {
            // Offsets from 0 to 63 start the reads at varied alignments. About a quarter of the
            // calls start from a running value of 0.
            const size_t offset = random() % 64;
            const uint32_t start = random() % 4 == 0 ? 0u : static_cast<uint32_t>(random());
            const std::string bytes = buffer.substr(offset, length);
            const auto* data = reinterpret_cast<const uint8_t*>(buffer.data() + offset);
            const uint32_t got = function != nullptr ? function(data, length, start) : UpdateCRC32(data, length, start);
            ASSERT_EQ(got, ByteLoop(bytes, start)) << "length " << length << " offset " << offset << " start " << start;
        }
    }
}

TEST_F(ChecksumTest, StreamRanges)
{
    std::mt19937 random(4107);
    const std::string content = RandomBytes(random, 1000);
    const std::string path = WriteFile("data.bin", content);
    const std::string large = RandomBytes(random, 200 * 1024);
    const std::string largePath = WriteFile("large.bin", large);

    struct Case {
        const char* name;
        const std::string* file;
        uint64_t position;
        uint64_t count;
        std::string summed;
        uint64_t endPosition;
    };
    const Case cases[] = {
        {"whole file from 100", &path, 100, 0, content, 0},
        {"50 bytes at 100", &path, 100, 50, content.substr(100, 50), 100},
        {"range past the end is cut", &path, 900, 500, content.substr(900), 900},
        {"200 KB in 64 KiB pieces", &largePath, 0, 0, large, 0},
        {"large file from an offset", &largePath, 70000, 100000, large.substr(70000, 100000), 70000},
    };
    // Count 0 sums the whole file from its start and leaves the position at 0, wherever it was. A
    // positive count sums from the current position and restores that position. A range past the
    // end is cut to what is there: from 900, only 100 bytes.
    for (const Case& c : cases) {
        LFileStream stream(systemtest::Wide(*c.file), LFileStream::kModeRead | LFileStream::kShareDenyNone);
        stream.SetPosition(c.position);
        EXPECT_EQ(GenerateCRC32(&stream, c.count), ByteLoop(c.summed)) << c.name;
        EXPECT_EQ(stream.GetPosition(), c.endPosition) << c.name;
        EXPECT_TRUE(Entries().empty()) << c.name;
    }
}

TEST_F(ChecksumTest, MemoryStreamIsSummedInPlace)
{
    std::mt19937 random(5107);
    const std::string content = RandomBytes(random, 1000);
    LMemoryStream memory;
    // Writing leaves the position at the end, so it is moved back before summing.
    memory.Write(content.data(), static_cast<uint32_t>(content.size()));
    memory.SetPosition(100);
    EXPECT_EQ(GenerateCRC32(&memory, 50), ByteLoop(content.substr(100, 50)));
    EXPECT_EQ(memory.GetPosition(), 100u);
    // Count 0 takes the whole stream, as the file does, and rewinds.
    memory.SetPosition(300);
    EXPECT_EQ(GenerateCRC32(&memory, 0), ByteLoop(content));
    EXPECT_EQ(memory.GetPosition(), 0u);

    const std::string path = WriteFile("same.bin", content);
    LFileStream file(systemtest::Wide(path), LFileStream::kModeRead | LFileStream::kShareDenyNone);
    // A file and a memory stream with the same bytes give the same sum.
    EXPECT_EQ(GenerateCRC32(&file, 0), GenerateCRC32(&memory, 0));
}

TEST_F(ChecksumTest, StreamErrors)
{
    // A null stream, an empty one and one with no bytes after its position all give 0 and the
    // error line.
    EXPECT_EQ(GenerateCRC32(static_cast<LStream*>(nullptr), 0), 0u);
    EXPECT_EQ(Entries(), std::vector<std::u16string>{kChecksumError});

    LMemoryStream empty;
    EXPECT_EQ(GenerateCRC32(&empty, 0), 0u);
    EXPECT_EQ(Entries(), std::vector<std::u16string>{kChecksumError});

    LMemoryStream shortStream;
    shortStream.Write("abcdef", 6);  // position 6: nothing lies after it
    EXPECT_EQ(GenerateCRC32(&shortStream, 10), 0u);
    EXPECT_EQ(Entries(), std::vector<std::u16string>{kChecksumError});
}

TEST_F(ChecksumTest, PositionsBeyondFourGibibytes)
{
    const std::string path = Path("sparse.bin");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // The offset lies just past 2^32, so a position kept in 32 bits would wrap to 100.
    const uint64_t offset = (uint64_t{1} << 32) + 100;
    std::mt19937 random(6107);
    const std::string tail = RandomBytes(random, 50);
    // pwrite leaves a hole, so the file holds only the 50 bytes written at that offset. If the
    // folder can't take such a file, the test is skipped.
    const bool written = ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(offset)) == 50;
    ::close(fd);
    if (!written)
        GTEST_SKIP() << "the temporary folder takes no sparse file at 4 GiB";

    LFileStream stream(systemtest::Wide(path), LFileStream::kModeRead | LFileStream::kShareDenyNone);
    stream.SetPosition(offset);
    EXPECT_EQ(GenerateCRC32(&stream, 50), ByteLoop(tail));
    // The position is restored in all 64 bits.
    EXPECT_EQ(stream.GetPosition(), offset);
    EXPECT_TRUE(Entries().empty());
}

}  // namespace
