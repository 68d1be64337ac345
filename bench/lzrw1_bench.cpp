// The library's LZRW1 codec beside a straightforward implementation of the
// same block format written for this comparison: one hash probe per item,
// an overrun test before every item, and a decoder without bounds checks.
#include "lib/system/compression/Lzrw1.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A few MB of mixed text: words, numbers and some noise.
const std::vector<uint8_t>& MixedText()
{
    // The lambda runs once, on the first call, and the result is kept for the life of the process.
    static const std::vector<uint8_t> text = [] {
        static const char* const kWords[] = {"the ",
                                             "browser ",
                                             "host ",
                                             "loads ",
                                             "a ",
                                             "page ",
                                             "and ",
                                             "reports ",
                                             "events ",
                                             "to ",
                                             "its ",
                                             "controller ",
                                             "\r\n"};
        // A fixed seed keeps the text, and so the speeds and ratios, the same on every run.
        std::mt19937 random(106);
        std::vector<uint8_t> bytes;
        // Grows until the text holds at least 4 MiB (4194304 bytes); the last piece may go a
        // little past that.
        while (bytes.size() < (4u << 20)) {
            // About one piece in ten is a number. Of the rest, about one in fifty is a single
            // random byte and the others are words. The else-if makes a separate draw.
            if (random() % 10 == 0) {
                const std::string number = std::to_string(random() % 100000) + " ";
                bytes.insert(bytes.end(), number.begin(), number.end());
            } else if (random() % 50 == 0) {
                bytes.push_back(static_cast<uint8_t>(random()));
            } else {
                const char* word = kWords[random() % 13];
                bytes.insert(bytes.end(), word, word + std::strlen(word));
            }
        }
        return bytes;
    }();
    return text;
}

// Output layout: a 4-byte header whose first byte is 0 for compressed data or 1 for a plain copy.
// Then come groups of a 2-byte control word followed by up to 16 items, where a set bit marks a
// 2-byte copy item and a clear bit marks a literal byte.
uint32_t PlainCompress(const uint8_t* in, uint32_t n, uint8_t* out)
{
    // 4096 hash slots holding the last input position seen for each hash, or -1 for none.
    std::vector<int64_t> table(4096, -1);
    out[0] = out[1] = out[2] = out[3] = 0;
    uint32_t controlAt = 4, o = 6, i = 0, control = 0, count = 0;
    while (i < n) {
        // Once the output would be longer than the input, compression stops and the input is
        // stored as it is, behind a header flagged 1, giving n + 4 bytes.
        if (o > n) {
            std::memcpy(out + 4, in, n);
            out[0] = 1;
            return n + 4;
        }
        bool copied = false;
        // Matching is tried only while at least 16 bytes remain, so extending a match up to 16
        // bytes never reads past the end. The last 15 bytes are always literals.
        if (n - i >= 16) {
            const uint32_t h = ((40543u * ((((uint32_t{in[i]} << 4) ^ in[i + 1]) << 4) ^ in[i + 2])) >> 4) & 0xFFF;
            const int64_t c = table[h];
            table[h] = i;
            // The offset must be 1..4095 to fit in 12 bits. Comparing the three bytes rules out
            // hash collisions.
            if (c >= 0 && i - c >= 1 && i - c <= 4095 && std::memcmp(in + c, in + i, 3) == 0) {
                uint32_t len = 3;
                while (len < 16 && in[c + len] == in[i + len])
                    ++len;
                const uint32_t off = static_cast<uint32_t>(i - c);
                // The high four bits of the offset go in the upper nibble and len-1 in the lower
                // one. For example, offset 0x123 with length 5 gives the bytes 0x14 and 0x23.
                out[o++] = static_cast<uint8_t>(((off >> 4) & 0xF0) + (len - 1));
                out[o++] = static_cast<uint8_t>(off & 0xFF);
                i += len;
                // Each new bit enters at bit 15, so after 16 items the first item's bit has
                // reached bit 0.
                control = (control >> 1) | 0x8000;
                copied = true;
            }
        }
        if (!copied) {
            out[o++] = in[i++];
            control >>= 1;
        }
        if (++count == 16) {
            out[controlAt] = static_cast<uint8_t>(control);
            out[controlAt + 1] = static_cast<uint8_t>(control >> 8);
            controlAt = o;
            o += 2;
            control = count = 0;
        }
    }
    // A partial group is shifted down so its first item lands at bit 0; with 3 items the shift is
    // 13.
    control >>= 16 - count;
    out[controlAt] = static_cast<uint8_t>(control);
    out[controlAt + 1] = static_cast<uint8_t>(control >> 8);
    // If the last group holds no items, its two reserved control bytes are dropped.
    return o == controlAt + 2 ? o - 2 : o;
}

uint32_t PlainDecompress(const uint8_t* block, uint32_t length, uint8_t* out)
{
    uint32_t i = 4, o = 0, control = 0, left = 0;
    while (i < length) {
        if (left == 0) {
            control = block[i] | (uint32_t{block[i + 1]} << 8);
            i += 2;
            left = 16;
            continue;
        }
        if (control & 1) {
            // The offset is rebuilt from the upper nibble and the second byte, and the length is
            // the lower nibble plus 1.
            const uint32_t off = ((block[i] & 0xF0u) << 4) | block[i + 1];
            const uint32_t len = (block[i] & 0x0Fu) + 1;
            i += 2;
            // Copies byte by byte, so an overlapping copy repeats recent output: offset 1 with
            // length 5 repeats one byte five times.
            for (uint32_t k = 0; k < len; ++k, ++o)
                out[o] = out[o - off];
        } else {
            out[o++] = block[i++];
        }
        control >>= 1;
        --left;
    }
    return o;
}

void CompressOwn(benchmark::State& state)
{
    const std::vector<uint8_t>& text = MixedText();
    std::vector<uint8_t> out(text.size() + kLzrw1Overhead);
    uint32_t length = 0;
    for (auto _ : state) {
        LZRW1Compress(text.data(), static_cast<uint32_t>(text.size()), out.data(), &length);
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    // The ratio is the compressed size over the input size, from the last iteration; below 1 means
    // the output is smaller.
    state.counters["ratio"] = static_cast<double>(length) / static_cast<double>(text.size());
}

void CompressPlain(benchmark::State& state)
{
    const std::vector<uint8_t>& text = MixedText();
    std::vector<uint8_t> out(text.size() + kLzrw1Overhead);
    uint32_t length = 0;
    for (auto _ : state) {
        length = PlainCompress(text.data(), static_cast<uint32_t>(text.size()), out.data());
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["ratio"] = static_cast<double>(length) / static_cast<double>(text.size());
}

// Compressed once with the library codec and trimmed to its length, so both decoders read the same
// block.
std::vector<uint8_t> Block()
{
    const std::vector<uint8_t>& text = MixedText();
    std::vector<uint8_t> block(text.size() + kLzrw1Overhead);
    uint32_t length = 0;
    LZRW1Compress(text.data(), static_cast<uint32_t>(text.size()), block.data(), &length);
    block.resize(length);
    return block;
}

void DecompressOwn(benchmark::State& state)
{
    const std::vector<uint8_t> block = Block();
    std::vector<uint8_t> out(MixedText().size());
    uint32_t length = 0;
    for (auto _ : state) {
        LZRW1Decompress(
            block.data(), static_cast<uint32_t>(block.size()), out.data(), static_cast<uint32_t>(out.size()), &length);
        benchmark::DoNotOptimize(length);
    }
    // Rates count decompressed bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void DecompressPlain(benchmark::State& state)
{
    const std::vector<uint8_t> block = Block();
    std::vector<uint8_t> out(MixedText().size());
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainDecompress(block.data(), static_cast<uint32_t>(block.size()), out.data()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

}  // namespace

BENCHMARK(CompressOwn);
BENCHMARK(CompressPlain);
BENCHMARK(DecompressOwn);
BENCHMARK(DecompressPlain);

BENCHMARK_MAIN();
