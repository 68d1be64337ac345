#include "lib/system/hashes/Checksum.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/streams/Stream.h"
#include "lib/system/hashes/ChecksumInternal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LHOST_CHECKSUM_X86 1
#endif

namespace {

using Table = std::array<uint32_t, 256>;

constexpr Table MakeByteTable()
{
    Table table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr Table kTable = MakeByteTable();

// One step of the checksum with a zero byte.
constexpr uint32_t StepZero(uint32_t value) { return (value << 8) ^ kTable[value >> 24]; }

// The update is linear over GF(2), and a byte that enters at the low end does
// not reach the table index for four steps. So four bytes at once are
// s' = A4(s) ^ w, w the bytes read big-endian and A4 four steps with zero
// bytes, looked up per byte of s in four tables. Over words w1..wm this gives
// s = A4^m(s0) ^ sum of A4^(m-i)(wi): the words are dealt to four lanes that
// advance by A16 each and never wait for one another, and the lanes are
// joined at the end as A12(lane 0) ^ A8(lane 1) ^ A4(lane 2) ^ lane 3.
struct SliceTables {
    // steps[k][j][v] = A(4 (k + 1))(v << 8j)
    Table steps[4][4]{};
};

constexpr SliceTables MakeSliceTables()
{
    SliceTables tables{};
    for (int j = 0; j < 4; ++j) {
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t s = v << (8 * j);
            for (int k = 0; k < 4; ++k) {
                for (int step = 0; step < 4; ++step)
                    s = StepZero(s);
                tables.steps[k][j][v] = s;
            }
        }
    }
    return tables;
}

constexpr SliceTables kSlices = MakeSliceTables();

// A(4 (k + 1))(s).
template <int k>
inline uint32_t Advance(uint32_t s)
{
    const Table* t = kSlices.steps[k];
    return t[0][s & 0xFF] ^ t[1][(s >> 8) & 0xFF] ^ t[2][(s >> 16) & 0xFF] ^ t[3][s >> 24];
}

inline uint32_t LoadBigEndian(const uint8_t* p)
{
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return __builtin_bswap32(word);
}

// The sliced update over four lanes.
uint32_t PortableBytes(const uint8_t* p, size_t length, uint32_t value)
{
    if (length >= 16) {
        uint32_t lane0 = 0, lane1 = 0, lane2 = 0, lane3 = value;
        for (; length >= 16; length -= 16, p += 16) {
            lane0 = Advance<3>(lane0) ^ LoadBigEndian(p);
            lane1 = Advance<3>(lane1) ^ LoadBigEndian(p + 4);
            lane2 = Advance<3>(lane2) ^ LoadBigEndian(p + 8);
            lane3 = Advance<3>(lane3) ^ LoadBigEndian(p + 12);
        }
        value = Advance<2>(lane0) ^ Advance<1>(lane1) ^ Advance<0>(lane2) ^ lane3;
    }
    for (; length > 0; --length, ++p)
        value = ((value << 8) | *p) ^ kTable[value >> 24];
    return value;
}

#ifdef LHOST_CHECKSUM_X86

// The vector forms. A byte x at distance d from the end of the data adds
// A(d)(x) to the result (A(d) being d steps with zero bytes), so a block of
// 128 bytes read as four 32-byte vectors V0..V3 adds, over its 32 byte
// columns c, A(31 - c)(L(x0, x1, x2, x3)), x_j the byte of Vj at column c
// and L(x) = A96(x0) ^ A64(x1) ^ A32(x2) ^ x3. L is invertible (with 64-byte
// vectors, A192 ^ A128 ^ A64 ^ A0, it is not), so moving a block n bytes
// further back, A(n), is one 32x32 bit matrix F = L^-1 A(n) L applied to
// every column: byte i of a column becomes F_i0(x0) ^ ... ^ F_i3(x3), with
// sixteen 8x8 bit matrices shared by all columns. The vectors hold such a
// folded block and take in each next block with an XOR; at the end they are
// stored and the 128 bytes summed by the portable code. 512-bit vectors hold
// two 128-byte blocks, one in their low and one in their high halves, and
// fold 256 bytes a step. A running value enters as the four first bytes that
// lead to the same value.

// A linear map on 32 bits as the images of its basis bits.
struct Linear {
    uint32_t images[32]{};
};

constexpr uint32_t Apply(const Linear& map, uint32_t v)
{
    uint32_t result = 0;
    for (int bit = 0; bit < 32; ++bit) {
        if ((v >> bit) & 1)
            result ^= map.images[bit];
    }
    return result;
}

constexpr Linear Compose(const Linear& outer, const Linear& inner)
{
    Linear result{};
    for (int bit = 0; bit < 32; ++bit)
        result.images[bit] = Apply(outer, inner.images[bit]);
    return result;
}

constexpr Linear ZeroSteps(int count)
{
    Linear result{};
    for (int bit = 0; bit < 32; ++bit) {
        uint32_t s = 1u << bit;
        for (int step = 0; step < count; ++step)
            s = StepZero(s);
        result.images[bit] = s;
    }
    return result;
}

// Gauss-Jordan elimination on (image, preimage) pairs; a singular map stops
// the compilation.
constexpr Linear Inverse(const Linear& map)
{
    uint32_t image[32]{}, preimage[32]{};
    for (int bit = 0; bit < 32; ++bit) {
        image[bit] = map.images[bit];
        preimage[bit] = 1u << bit;
    }
    for (int bit = 0; bit < 32; ++bit) {
        int pivot = bit;
        while (pivot < 32 && ((image[pivot] >> bit) & 1) == 0)
            ++pivot;
        if (pivot == 32)
            throw "singular map";
        std::swap(image[bit], image[pivot]);
        std::swap(preimage[bit], preimage[pivot]);
        for (int other = 0; other < 32; ++other) {
            if (other != bit && ((image[other] >> bit) & 1) != 0) {
                image[other] ^= image[bit];
                preimage[other] ^= preimage[bit];
            }
        }
    }
    Linear result{};
    for (int bit = 0; bit < 32; ++bit)
        result.images[bit] = preimage[bit];
    return result;
}

// L, on a column's 32 bits: bit 8j + t is bit t of the byte of vector j.
constexpr Linear ColumnWeights()
{
    Linear result{};
    for (int j = 0; j < 4; ++j) {
        const Linear steps = ZeroSteps(96 - 32 * j);
        for (int t = 0; t < 8; ++t)
            result.images[8 * j + t] = steps.images[t];
    }
    return result;
}

constexpr Linear kColumn = ColumnWeights();
constexpr Linear kColumnInverse = Inverse(kColumn);

constexpr Linear Fold(int distance) { return Compose(kColumnInverse, Compose(ZeroSteps(distance), kColumn)); }

// F_ij(x): the byte for vector i from byte x of vector j.
constexpr uint8_t FoldByte(const Linear& fold, int i, int j, uint32_t x)
{
    return static_cast<uint8_t>(Apply(fold, x << (8 * j)) >> (8 * i));
}

// F_ij in the form of the affine instruction: byte 7 - r of the word holds
// the bits of x that give bit r of the result.
struct AffineMatrices {
    uint64_t words[4][4]{};
};

constexpr AffineMatrices MakeAffineMatrices(const Linear& fold)
{
    AffineMatrices result{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            for (int r = 0; r < 8; ++r) {
                uint64_t row = 0;
                for (int t = 0; t < 8; ++t)
                    row |= static_cast<uint64_t>((FoldByte(fold, i, j, 1u << t) >> r) & 1) << t;
                result.words[i][j] |= row << (8 * (7 - r));
            }
        }
    }
    return result;
}

// F_ij of the low and of the high nibble of x, for byte shuffles; each table
// twice, once for each 128-bit lane.
struct NibbleTables {
    alignas(32) uint8_t low[4][4][32]{};
    alignas(32) uint8_t high[4][4][32]{};
};

constexpr NibbleTables MakeNibbleTables(const Linear& fold)
{
    NibbleTables result{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            for (uint32_t n = 0; n < 32; ++n) {
                result.low[i][j][n] = FoldByte(fold, i, j, n & 15);
                result.high[i][j][n] = FoldByte(fold, i, j, (n & 15) << 4);
            }
        }
    }
    return result;
}

constexpr size_t kBlock = 128;
constexpr AffineMatrices kAffine128 = MakeAffineMatrices(Fold(kBlock));
constexpr AffineMatrices kAffine256 = MakeAffineMatrices(Fold(2 * kBlock));
constexpr NibbleTables kNibbles128 = MakeNibbleTables(Fold(kBlock));

// The first four bytes that stand for a running value: feeding them from 0
// gives A4(value), as value itself gives after four more bytes.
inline uint32_t StartWord(uint32_t value) { return __builtin_bswap32(Advance<0>(value)); }

// Sums the folded vectors stored as bytes, then the rest of the data. The
// vector forms clear the upper halves of the vector registers before it
// (GCC adds no vzeroupper in their target attribute), as the SSE code that
// runs later, such as the SHA extensions, slows down while they are set.
inline uint32_t Finish(const uint8_t* folded, size_t foldedLength, const uint8_t* rest, size_t restLength)
{
    return PortableBytes(rest, restLength, PortableBytes(folded, foldedLength, 0));
}

__attribute__((target("avx2"))) inline __m256i Load256(const uint8_t* p, size_t j)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * j));
}

__attribute__((target("avx2"))) inline void Store256(uint8_t* folded, const __m256i v[4])
{
    for (size_t j = 0; j < 4; ++j)
        _mm256_store_si256(reinterpret_cast<__m256i*>(folded + 32 * j), v[j]);
}

__attribute__((target("avx2,gfni"))) uint32_t AffineUpdate256(const uint8_t* p, size_t length, uint32_t value)
{
    if (length < 2 * kBlock)
        return PortableBytes(p, length, value);
    __m256i m[4][4];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            m[i][j] = _mm256_set1_epi64x(static_cast<long long>(kAffine128.words[i][j]));
    }
    const __m256i start = _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(StartWord(value))));
    __m256i v[4] = {_mm256_xor_si256(Load256(p, 0), start), Load256(p, 1), Load256(p, 2), Load256(p, 3)};
    for (p += kBlock, length -= kBlock; length >= kBlock; p += kBlock, length -= kBlock) {
        __m256i n[4];
        for (int i = 0; i < 4; ++i) {
            const __m256i a = _mm256_gf2p8affine_epi64_epi8(v[0], m[i][0], 0);
            const __m256i b = _mm256_gf2p8affine_epi64_epi8(v[1], m[i][1], 0);
            const __m256i c = _mm256_gf2p8affine_epi64_epi8(v[2], m[i][2], 0);
            const __m256i d = _mm256_gf2p8affine_epi64_epi8(v[3], m[i][3], 0);
            n[i] = _mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(_mm256_xor_si256(c, d), Load256(p, i)));
        }
        for (int i = 0; i < 4; ++i)
            v[i] = n[i];
    }
    alignas(32) uint8_t folded[kBlock];
    Store256(folded, v);
    _mm256_zeroupper();
    return Finish(folded, kBlock, p, length);
}

// 128-bit pieces a and b of x, then c and d of y (the zero-masked form, as
// the unmasked one reads an undefined vector that GCC warns about).
template <int selection>
__attribute__((target("avx512f,avx512bw,gfni"))) inline __m512i Halves512(__m512i x, __m512i y)
{
    return _mm512_maskz_shuffle_i64x2(0xFF, x, y, selection);
}

// Vectors j and j + 1 from the two 128-byte blocks at p: 256-bit pieces j and
// j + 1 of the first block make the low halves, those of the second block the
// high halves.
__attribute__((target("avx512f,avx512bw,gfni"))) inline void LoadPair512(const uint8_t* p, size_t j, __m512i& first,
                                                                         __m512i& second)
{
    const __m512i low = _mm512_loadu_si512(p + 32 * j);
    const __m512i high = _mm512_loadu_si512(p + kBlock + 32 * j);
    first = Halves512<_MM_SHUFFLE(1, 0, 1, 0)>(low, high);
    second = Halves512<_MM_SHUFFLE(3, 2, 3, 2)>(low, high);
}

// The inverse of LoadPair512, into the bytes at p.
__attribute__((target("avx512f,avx512bw,gfni"))) inline void StorePair512(uint8_t* p, size_t j, __m512i first,
                                                                          __m512i second)
{
    _mm512_store_si512(p + 32 * j, Halves512<_MM_SHUFFLE(1, 0, 1, 0)>(first, second));
    _mm512_store_si512(p + kBlock + 32 * j, Halves512<_MM_SHUFFLE(3, 2, 3, 2)>(first, second));
}

__attribute__((target("avx512f,avx512bw,gfni"))) uint32_t AffineUpdate512(const uint8_t* p, size_t length,
                                                                          uint32_t value)
{
    constexpr size_t kStep = 2 * kBlock;
    if (length < 2 * kStep)
        return AffineUpdate256(p, length, value);
    __m512i m[4][4];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            m[i][j] = _mm512_set1_epi64(static_cast<long long>(kAffine256.words[i][j]));
    }
    __m512i v[4];
    LoadPair512(p, 0, v[0], v[1]);
    LoadPair512(p, 2, v[2], v[3]);
    v[0] = _mm512_xor_si512(v[0], _mm512_maskz_mov_epi32(1, _mm512_set1_epi32(static_cast<int>(StartWord(value)))));
    for (p += kStep, length -= kStep; length >= kStep; p += kStep, length -= kStep) {
        __m512i data[4], n[4];
        LoadPair512(p, 0, data[0], data[1]);
        LoadPair512(p, 2, data[2], data[3]);
        for (int i = 0; i < 4; ++i) {
            const __m512i a = _mm512_gf2p8affine_epi64_epi8(v[0], m[i][0], 0);
            const __m512i b = _mm512_gf2p8affine_epi64_epi8(v[1], m[i][1], 0);
            const __m512i c = _mm512_gf2p8affine_epi64_epi8(v[2], m[i][2], 0);
            const __m512i d = _mm512_gf2p8affine_epi64_epi8(v[3], m[i][3], 0);
            n[i] = _mm512_ternarylogic_epi64(_mm512_ternarylogic_epi64(a, b, c, 0x96), d, data[i], 0x96);
        }
        for (int i = 0; i < 4; ++i)
            v[i] = n[i];
    }
    alignas(64) uint8_t folded[kStep];
    StorePair512(folded, 0, v[0], v[1]);
    StorePair512(folded, 2, v[2], v[3]);
    _mm256_zeroupper();
    return Finish(folded, kStep, p, length);
}

__attribute__((target("avx2"))) uint32_t ShuffleUpdate256(const uint8_t* p, size_t length, uint32_t value)
{
    if (length < 2 * kBlock)
        return PortableBytes(p, length, value);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const auto* low = reinterpret_cast<const __m256i*>(kNibbles128.low);
    const auto* high = reinterpret_cast<const __m256i*>(kNibbles128.high);
    const __m256i start = _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(StartWord(value))));
    __m256i v[4] = {_mm256_xor_si256(Load256(p, 0), start), Load256(p, 1), Load256(p, 2), Load256(p, 3)};
    for (p += kBlock, length -= kBlock; length >= kBlock; p += kBlock, length -= kBlock) {
        __m256i lo[4], hi[4], n[4];
        for (int j = 0; j < 4; ++j) {
            lo[j] = _mm256_and_si256(v[j], nibble);
            hi[j] = _mm256_and_si256(_mm256_srli_epi16(v[j], 4), nibble);
        }
        for (int i = 0; i < 4; ++i) {
            __m256i sum = Load256(p, i);
            for (int j = 0; j < 4; ++j) {
                sum = _mm256_xor_si256(sum, _mm256_shuffle_epi8(_mm256_load_si256(low + ptrdiff_t{4} * i + j), lo[j]));
                sum = _mm256_xor_si256(sum, _mm256_shuffle_epi8(_mm256_load_si256(high + ptrdiff_t{4} * i + j), hi[j]));
            }
            n[i] = sum;
        }
        for (int i = 0; i < 4; ++i)
            v[i] = n[i];
    }
    alignas(32) uint8_t folded[kBlock];
    Store256(folded, v);
    _mm256_zeroupper();
    return Finish(folded, kBlock, p, length);
}

std::vector<std::pair<const char*, checksum::UpdateFunction>> FindVectorUpdates()
{
    std::vector<std::pair<const char*, checksum::UpdateFunction>> found;
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    const bool gfni = __builtin_cpu_supports("gfni") != 0;
    if (gfni && avx2 && __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0)
        found.emplace_back("GFNI 512-bit", AffineUpdate512);
    if (gfni && avx2)
        found.emplace_back("GFNI 256-bit", AffineUpdate256);
    if (avx2)
        found.emplace_back("AVX2 byte shuffles", ShuffleUpdate256);
    return found;
}

#else

std::vector<std::pair<const char*, checksum::UpdateFunction>> FindVectorUpdates() { return {}; }

#endif

void LogChecksumError() { Log(2, u"GenerateCRC32", u"Read data generate a CRC32 checksum error."); }

uint32_t Checked(uint32_t value)
{
    if (value == 0)
        LogChecksumError();
    return value;
}

constexpr uint32_t kPieceSize = 65536;

}  // namespace

const uint32_t* GetCRC32Table() { return kTable.data(); }

uint32_t checksum::PortableUpdate(const uint8_t* data, size_t length, uint32_t value)
{
    return PortableBytes(data, length, value);
}

const std::vector<std::pair<const char*, checksum::UpdateFunction>>& checksum::VectorUpdatesPresent()
{
    static const std::vector<std::pair<const char*, UpdateFunction>> found = FindVectorUpdates();
    return found;
}

uint32_t UpdateCRC32(const void* data, size_t length, uint32_t value)
{
    // The fastest vector form the processor runs (asked once), otherwise the
    // portable code. Below a few blocks the vector forms sum bytes portably.
    static const checksum::UpdateFunction update = checksum::VectorUpdatesPresent().empty()
                                                       ? checksum::PortableUpdate
                                                       : checksum::VectorUpdatesPresent().front().second;
    return update(static_cast<const uint8_t*>(data), length, value);
}

uint32_t GenerateCRC32(const void* data, size_t length) { return Checked(UpdateCRC32(data, length, 0)); }

uint32_t GenerateCRC32(LStream* stream, uint64_t count)
{
    if (stream == nullptr) {
        LogChecksumError();
        return 0;
    }
    uint64_t position = stream->GetPosition();
    const uint64_t size = stream->GetSize();
    if (count == 0) {
        stream->SetPosition(0);
        position = 0;
        count = size;
    }
    if (count == 0 || position >= size) {
        LogChecksumError();
        return 0;
    }
    count = std::min(count, size - position);

    uint32_t value = 0;
    auto* memoryStream = stream->GetStreamType() == stMemory ? dynamic_cast<LMemoryStream*>(stream) : nullptr;
    if (memoryStream != nullptr) {
        const BYTE* memory = memoryStream->GetMemory();
        if (memory != nullptr)
            value = UpdateCRC32(memory + position, static_cast<size_t>(count), 0);
        return Checked(value);
    }

    uint8_t buffer[kPieceSize];
    for (uint64_t asked = 0; asked < count;) {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(kPieceSize, count - asked));
        // A stream reporting more than it was asked for counts as the piece.
        const uint32_t got = std::min(stream->Read(buffer, piece), piece);
        if (got == 0)
            break;
        value = UpdateCRC32(buffer, got, value);
        asked += piece;
    }
    stream->SetPosition(position);
    return Checked(value);
}
