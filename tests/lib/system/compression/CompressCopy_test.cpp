/*
 * Tests CompressCopyStream and DecompressCopyStream with a code byte that picks the method: 0
 * copies the bytes as they are, 2 runs LZRW1, and 1 or 3 are refused. CompressCopyStream takes the
 * code by reference and sets it to 0 when it falls back to a plain copy, so a caller must keep the
 * code the call leaves. Each table case checks the result, the code, the logged entries and the
 * target bytes. When LZRW1 output is kept, it is decompressed again to prove the round trip. File
 * streams and fixed-buffer streams show when LZRW1 is bypassed.
 */
#include "lib/system/compression/CompressCopy.h"

#include "lib/core/streams/FileStream.h"
#include "lib/core/streams/QuoteStream.h"
#include "lib/core/streams/Stream.h"
#include "lib/system/compression/Lzrw1.h"
#include "tests/lib/system/system_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using systemtest::Hex;
using systemtest::MemoryText;

// The log entries exactly as the calls write them; the compression-failure entry comes with a
// plain copy and a true result, not with a failed call.
const std::u16string kCompressionFailure = u"2|CompressCopyStream|Compression failure.";
const std::u16string kCompressUnsupported = u"2|CompressCopyStream|Not support compression algorithm!";
const std::u16string kDecompressUnsupported = u"2|DecompressCopyStream|Not support compression algorithm!";
const std::u16string kDecompressionFailed = u"2|DecompressCopyStream|Decompression failed.";

// Fills length bytes from the seeded generator, each cut to a char. With a fixed seed the input is
// the same on every run, and LZRW1 does not shrink 2000 such bytes.
std::string RandomText(std::mt19937& random, size_t length)
{
    std::string text(length, '\0');
    for (char& c : text)
        c = static_cast<char>(random());
    return text;
}

class CompressCopyTest : public systemtest::UtilityTest {};

TEST_F(CompressCopyTest, CompressCases)
{
    std::mt19937 random(3106);
    // 3000 equal bytes plus a short tail give an input LZRW1 shrinks. The empty, 5-byte and random
    // sources do not shrink, so they fall back to code 0 with an entry yet still return true.
    const std::string repetitive = std::string(3000, 'a') + "tail";
    struct Case {
        const char* name;
        BYTE code;
        std::string source;
        // The older target is written first, so each case can tell whether the call replaced,
        // truncated or left the target alone.
        std::string oldTarget;
        bool result;
        BYTE codeAfter;
        std::vector<std::u16string> entries;
    };
    const Case cases[] = {
        {"stored", 0, "hello world", "", true, 0, {}},
        {"stored over a longer, older target", 0, "short", std::string(100, 'x'), true, 0, {}},
        {"LZRW1 of an empty source", 2, "", "", true, 0, {kCompressionFailure}},
        {"LZRW1 of 5 bytes", 2, "abcde", "", true, 0, {kCompressionFailure}},
        {"LZRW1 of random data", 2, RandomText(random, 2000), "", true, 0, {kCompressionFailure}},
        {"LZRW1 of repetitive data", 2, repetitive, std::string(5000, 'y'), true, 2, {}},
        {"code 1", 1, "hello", "untouched", false, 1, {kCompressUnsupported}},
        {"code 3", 3, "hello", "untouched", false, 3, {kCompressUnsupported}},
    };
    for (const Case& c : cases) {
        LMemoryStream source;
        source.Write(c.source.data(), static_cast<uint32_t>(c.source.size()));
        LMemoryStream target;
        target.Write(c.oldTarget.data(), static_cast<uint32_t>(c.oldTarget.size()));
        // A copy of the case's code, because the call rewrites the code it is given.
        BYTE code = c.code;
        EXPECT_EQ(CompressCopyStream(code, source, target), c.result) << c.name;
        EXPECT_EQ(code, c.codeAfter) << c.name;
        EXPECT_EQ(Entries(), c.entries) << c.name;
        // A refused code must leave the target bytes as they were.
        if (!c.result) {
            EXPECT_EQ(MemoryText(target), c.oldTarget) << c.name;
            continue;
        }
        // Code 0 after the call means a plain copy. The target then holds exactly the source, even
        // where the older target was longer, so the call also cut its size.
        if (code == 0) {
            EXPECT_EQ(MemoryText(target), c.source) << c.name;
            continue;
        }
        // A kept code 2 means the block really is smaller. The restored stream is sized to the
        // original length first, because decompression fills the target's existing size rather
        // than growing it.
        EXPECT_LT(target.GetSize(), c.source.size()) << c.name;
        LMemoryStream restored;
        restored.SetSize(c.source.size());
        EXPECT_TRUE(DecompressCopyStream(code, target, restored)) << c.name;
        EXPECT_EQ(MemoryText(restored), c.source) << c.name;
        EXPECT_TRUE(Entries().empty()) << c.name;
    }
}

TEST_F(CompressCopyTest, DecompressCases)
{
    // 1000 equal bytes compress well; the block is made by LZRW1CompressStream directly and then
    // fed back with code 2.
    const std::string data = std::string(1000, 'q') + "end";
    LMemoryStream plain;
    plain.Write(data.data(), static_cast<uint32_t>(data.size()));
    LMemoryStream block;
    ASSERT_TRUE(LZRW1CompressStream(plain, block));
    const std::string blockBytes = MemoryText(block);
    // Keeps the 4-byte header and appends one group whose control word marks the first item as a
    // copy, when there is no earlier output to copy from.
    const std::string corrupt = blockBytes.substr(0, 4) + std::string("\x01\x00\x0F\x01", 4);

    struct Case {
        const char* name;
        BYTE code;
        std::string source;
        uint64_t targetSize;
        bool result;
        std::string output;
        std::vector<std::u16string> entries;
    };
    const Case cases[] = {
        {"stored", 0, "stored bytes", 50, true, "stored bytes", {}},
        {"LZRW1", 2, blockBytes, data.size(), true, data, {}},
        {"LZRW1 into a target that is too small", 2, blockBytes, 10, false, "", {kDecompressionFailed}},
        {"corrupt LZRW1 block", 2, corrupt, 100, false, "", {kDecompressionFailed}},
        {"code 1", 1, blockBytes, 3, false, "", {kDecompressUnsupported}},
        {"code 3", 3, blockBytes, 3, false, "", {kDecompressUnsupported}},
    };
    for (const Case& c : cases) {
        LMemoryStream source;
        source.Write(c.source.data(), static_cast<uint32_t>(c.source.size()));
        LMemoryStream target;
        // Decompression writes into the preset size. In the stored case the 50-byte target ends as
        // the 12 source bytes, so the plain path resizes the target.
        target.SetSize(c.targetSize);
        EXPECT_EQ(DecompressCopyStream(c.code, source, target), c.result) << c.name;
        // A refused block may leave a partial output; the size stays.
        if (c.result)
            EXPECT_EQ(MemoryText(target), c.output) << c.name;
        else
            EXPECT_EQ(target.GetSize(), c.targetSize) << c.name;
        EXPECT_EQ(Entries(), c.entries) << c.name;
    }
}

TEST_F(CompressCopyTest, FileStreamsTakeTheStoredPath)
{
    const std::string data = std::string(2000, 'r');
    const std::string path = Path("source.bin");
    // Writes the source file with standard streams, then opens it through LFileStream for reading.
    std::ofstream(path, std::ios::binary) << data;
    LFileStream file(systemtest::Wide(path), LFileStream::kModeRead | LFileStream::kShareDenyNone);

    // Compressing from a file: no LZRW1 block, but the stored copy.
    LMemoryStream target;
    BYTE code = 2;
    // Code 2 is asked for, but the source is a file stream, so the call falls back to a plain copy
    // and reports that through the code and one entry.
    EXPECT_TRUE(CompressCopyStream(code, file, target));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(MemoryText(target), data);
    EXPECT_EQ(Entries(), std::vector<std::u16string>{kCompressionFailure});

    // Decompressing from a file is refused.
    LMemoryStream restored;
    restored.SetSize(2000);
    EXPECT_FALSE(DecompressCopyStream(2, file, restored));
    EXPECT_EQ(Entries(), std::vector<std::u16string>{kDecompressionFailed});

    // A stored copy into a file, over older and longer content.
    const std::string outPath = Path("target.bin");
    std::ofstream(outPath, std::ios::binary) << std::string(5000, 'o');
    {
        LFileStream out(systemtest::Wide(outPath), LFileStream::kModeReadWrite | LFileStream::kShareDenyNone);
        LMemoryStream source;
        source.Write("new", 3);
        // The stored path cuts the 5000-byte file down to the 3 new bytes; the inner scope closes
        // the file before it is read back.
        EXPECT_TRUE(DecompressCopyStream(0, source, out));
        EXPECT_EQ(out.GetSize(), 3u);
    }
    std::ifstream in(outPath, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "new");
    EXPECT_TRUE(Entries().empty());
}

TEST_F(CompressCopyTest, FixedBufferTargetTakesTheStoredCopy)
{
    const std::string data(3000, 'w');
    LMemoryStream source;
    source.Write(data.data(), static_cast<uint32_t>(data.size()));
    std::vector<char> buffer(3000, 'x');
    LQuoteStream quote(buffer.data(), buffer.size(), false);
    BYTE code = 2;
    // No LZRW1 block goes into a buffer whose size cannot follow it.
    EXPECT_TRUE(CompressCopyStream(code, source, quote));
    EXPECT_EQ(code, 0);
    // The plain copy fills the 3000-byte buffer exactly, overwriting every 'x'.
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), data);
    EXPECT_EQ(Entries(), std::vector<std::u16string>{kCompressionFailure});
}

}  // namespace
