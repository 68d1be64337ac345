/*
 * Implements SHA-1 over 64-byte blocks and HMAC-SHA1 on top of it. Blocks chooses once per process
 * between the SHA-extension routine, when cpuid reports SHA, SSSE3 and SSE4.1, and the portable
 * unrolled rounds. SHA1Update buffers input until a block is full and passes whole blocks straight
 * to Blocks. SHA1Final pads, appends the bit length and wipes the context, so SHA1Init must run
 * again before the context is reused. HmacSha1 chains an inner and an outer digest.
 */
#include "lib/system/hashes/Sha1.h"

#include "lib/system/compression/CopyBytes.h"
#include "lib/system/hashes/Sha1Internal.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define LHOST_SHA1_X86 1
#endif

namespace {

// bits must lie in 1..31, since a shift by 32 is undefined; the callers pass only 1, 5 and 30.
inline uint32_t Rotl(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

// Bytes 01 02 03 04 give 0x01020304: SHA-1 reads its words and writes its digest and length
// big-endian.
inline uint32_t LoadBigEndian(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline void StoreBigEndian(uint32_t value, uint8_t* p)
{
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

constexpr size_t kBlockSize = 64;

}  // namespace

// The message schedule lives in a 16-word ring on this call's stack: word i
// of the schedule for i >= 16 replaces word i - 16.
#define SHA1_W(i) (w[(i)&15] = Rotl(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
// Each round adds f(x, y, z), the schedule word, the round constant and v rotated by 5 into u,
// then rotates x by 30. R0 uses the 16 loaded words; R1 to R4 derive theirs through SHA1_W, where
// (i + 13) & 15, (i + 8) & 15 and (i + 2) & 15 are words i - 3, i - 8 and i - 14, so word 16 is
// rotl1(w[13] ^ w[8] ^ w[2] ^ w[0]).
#define SHA1_R0(v, x, y, z, u, i)                                           \
    (u) += (((x) & ((y) ^ (z))) ^ (z)) + w[i] + 0x5A827999u + Rotl((v), 5); \
    (x) = Rotl((x), 30);
// (x & (y ^ z)) ^ z is the choose function: z where x has a 0 bit, y where x has a 1 bit.
#define SHA1_R1(v, x, y, z, u, i)                                                \
    (u) += (((x) & ((y) ^ (z))) ^ (z)) + SHA1_W(i) + 0x5A827999u + Rotl((v), 5); \
    (x) = Rotl((x), 30);
#define SHA1_R2(v, x, y, z, u, i)                                      \
    (u) += ((x) ^ (y) ^ (z)) + SHA1_W(i) + 0x6ED9EBA1u + Rotl((v), 5); \
    (x) = Rotl((x), 30);
// ((x | y) & z) | (x & y) is the bitwise majority of the three words, used for rounds 40 to 59.
#define SHA1_R3(v, x, y, z, u, i)                                                        \
    (u) += ((((x) | (y)) & (z)) | ((x) & (y))) + SHA1_W(i) + 0x8F1BBCDCu + Rotl((v), 5); \
    (x) = Rotl((x), 30);
#define SHA1_R4(v, x, y, z, u, i)                                      \
    (u) += ((x) ^ (y) ^ (z)) + SHA1_W(i) + 0xCA62C1D6u + Rotl((v), 5); \
    (x) = Rotl((x), 30);

namespace {

// w is the caller's work area rather than a local, so PortableBlocks can wipe it once after all
// blocks.
void PortableBlock(uint32_t state[5], const uint8_t block[64], uint32_t w[16])
{
    for (int i = 0; i < 16; ++i)
        w[i] = LoadBigEndian(block + ptrdiff_t{4} * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

    // Five rounds per line; the roles of the five words rotate.
    // clang-format off
    SHA1_R0(a, b, c, d, e, 0) SHA1_R0(e, a, b, c, d, 1) SHA1_R0(d, e, a, b, c, 2) SHA1_R0(c, d, e, a, b, 3)
    SHA1_R0(b, c, d, e, a, 4) SHA1_R0(a, b, c, d, e, 5) SHA1_R0(e, a, b, c, d, 6) SHA1_R0(d, e, a, b, c, 7)
    SHA1_R0(c, d, e, a, b, 8) SHA1_R0(b, c, d, e, a, 9) SHA1_R0(a, b, c, d, e, 10) SHA1_R0(e, a, b, c, d, 11)
    SHA1_R0(d, e, a, b, c, 12) SHA1_R0(c, d, e, a, b, 13) SHA1_R0(b, c, d, e, a, 14) SHA1_R0(a, b, c, d, e, 15)
    SHA1_R1(e, a, b, c, d, 16) SHA1_R1(d, e, a, b, c, 17) SHA1_R1(c, d, e, a, b, 18) SHA1_R1(b, c, d, e, a, 19)
    SHA1_R2(a, b, c, d, e, 20) SHA1_R2(e, a, b, c, d, 21) SHA1_R2(d, e, a, b, c, 22) SHA1_R2(c, d, e, a, b, 23)
    SHA1_R2(b, c, d, e, a, 24) SHA1_R2(a, b, c, d, e, 25) SHA1_R2(e, a, b, c, d, 26) SHA1_R2(d, e, a, b, c, 27)
    SHA1_R2(c, d, e, a, b, 28) SHA1_R2(b, c, d, e, a, 29) SHA1_R2(a, b, c, d, e, 30) SHA1_R2(e, a, b, c, d, 31)
    SHA1_R2(d, e, a, b, c, 32) SHA1_R2(c, d, e, a, b, 33) SHA1_R2(b, c, d, e, a, 34) SHA1_R2(a, b, c, d, e, 35)
    SHA1_R2(e, a, b, c, d, 36) SHA1_R2(d, e, a, b, c, 37) SHA1_R2(c, d, e, a, b, 38) SHA1_R2(b, c, d, e, a, 39)
    SHA1_R3(a, b, c, d, e, 40) SHA1_R3(e, a, b, c, d, 41) SHA1_R3(d, e, a, b, c, 42) SHA1_R3(c, d, e, a, b, 43)
    SHA1_R3(b, c, d, e, a, 44) SHA1_R3(a, b, c, d, e, 45) SHA1_R3(e, a, b, c, d, 46) SHA1_R3(d, e, a, b, c, 47)
    SHA1_R3(c, d, e, a, b, 48) SHA1_R3(b, c, d, e, a, 49) SHA1_R3(a, b, c, d, e, 50) SHA1_R3(e, a, b, c, d, 51)
    SHA1_R3(d, e, a, b, c, 52) SHA1_R3(c, d, e, a, b, 53) SHA1_R3(b, c, d, e, a, 54) SHA1_R3(a, b, c, d, e, 55)
    SHA1_R3(e, a, b, c, d, 56) SHA1_R3(d, e, a, b, c, 57) SHA1_R3(c, d, e, a, b, 58) SHA1_R3(b, c, d, e, a, 59)
    SHA1_R4(a, b, c, d, e, 60) SHA1_R4(e, a, b, c, d, 61) SHA1_R4(d, e, a, b, c, 62) SHA1_R4(c, d, e, a, b, 63)
    SHA1_R4(b, c, d, e, a, 64) SHA1_R4(a, b, c, d, e, 65) SHA1_R4(e, a, b, c, d, 66) SHA1_R4(d, e, a, b, c, 67)
    SHA1_R4(c, d, e, a, b, 68) SHA1_R4(b, c, d, e, a, 69) SHA1_R4(a, b, c, d, e, 70) SHA1_R4(e, a, b, c, d, 71)
    SHA1_R4(d, e, a, b, c, 72) SHA1_R4(c, d, e, a, b, 73) SHA1_R4(b, c, d, e, a, 74) SHA1_R4(a, b, c, d, e, 75)
    SHA1_R4(e, a, b, c, d, 76) SHA1_R4(d, e, a, b, c, 77) SHA1_R4(c, d, e, a, b, 78) SHA1_R4(b, c, d, e, a, 79)
        // clang-format on

        state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

}  // namespace

#undef SHA1_W
#undef SHA1_R0
#undef SHA1_R1
#undef SHA1_R2
#undef SHA1_R3
#undef SHA1_R4

void sha1::PortableBlocks(uint32_t state[5], const uint8_t* data, size_t blocks)
{
    uint32_t w[16];
    for (; blocks > 0; --blocks, data += kBlockSize)
        PortableBlock(state, data, w);
    // The work area held message words: wipe it rather than leave it on the stack.
    explicit_bzero(w, sizeof w);
}

#ifdef LHOST_SHA1_X86

namespace {

// The processor's SHA extensions: four rounds an instruction, the message
// schedule in two more. The state is kept as ABCD in one register (A in the
// top lane) and E in the top lane of another.
__attribute__((target("sha,ssse3,sse4.1"))) void ShaExtensionBlocks(uint32_t state[5], const uint8_t* data,
                                                                    size_t blocks)
{
    // The mask reverses all 16 bytes, which makes each word big-endian and puts the block's first
    // word in the top lane, the order the SHA instructions take.
    const __m128i byteOrder = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
    // Shuffle 0x1B reverses the four words so A sits in the top lane; E goes alone into the top
    // lane of e0.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; blocks > 0; --blocks, data += kBlockSize) {
        const __m128i abcdSaved = abcd;
        const __m128i eSaved = e0;
        const auto* words = reinterpret_cast<const __m128i*>(data);
        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(words), byteOrder);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(words + 1), byteOrder);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(words + 2), byteOrder);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(words + 3), byteOrder);
        // The first four rounds take E plus words 0 to 3 directly; each later group gets its E
        // from sha1nexte.
        __m128i e = _mm_add_epi32(e0, m0);
        __m128i before;
// Four rounds with function f over the words in e; then e becomes E of the
// next four rounds plus their words, next.
#define SHA1_ROUNDS(f, next)                \
    before = abcd;                          \
    abcd = _mm_sha1rnds4_epu32(abcd, e, f); \
    e = _mm_sha1nexte_epu32(before, next);
// The next four schedule words into w16 (which held the words 16 back), from
// the words 12, 8 and 4 back.
#define SHA1_SCHEDULE(w16, w12, w8, w4) w16 = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w16, w12), w8), w4);
        // Twenty calls of four rounds make the 80: function 0 for the three plain calls and the
        // next two, five each of 1 and 2, then four of 3 here and the last below. From the fourth
        // call on, each word group is rebuilt in place, so m0 to m3 form a 16-word ring.
        SHA1_ROUNDS(0, m1)
        SHA1_ROUNDS(0, m2)
        SHA1_ROUNDS(0, m3)
        // clang-format off
        SHA1_SCHEDULE(m0, m1, m2, m3) SHA1_ROUNDS(0, m0)
        SHA1_SCHEDULE(m1, m2, m3, m0) SHA1_ROUNDS(0, m1)
        SHA1_SCHEDULE(m2, m3, m0, m1) SHA1_ROUNDS(1, m2)
        SHA1_SCHEDULE(m3, m0, m1, m2) SHA1_ROUNDS(1, m3)
        SHA1_SCHEDULE(m0, m1, m2, m3) SHA1_ROUNDS(1, m0)
        SHA1_SCHEDULE(m1, m2, m3, m0) SHA1_ROUNDS(1, m1)
        SHA1_SCHEDULE(m2, m3, m0, m1) SHA1_ROUNDS(1, m2)
        SHA1_SCHEDULE(m3, m0, m1, m2) SHA1_ROUNDS(2, m3)
        SHA1_SCHEDULE(m0, m1, m2, m3) SHA1_ROUNDS(2, m0)
        SHA1_SCHEDULE(m1, m2, m3, m0) SHA1_ROUNDS(2, m1)
        SHA1_SCHEDULE(m2, m3, m0, m1) SHA1_ROUNDS(2, m2)
        SHA1_SCHEDULE(m3, m0, m1, m2) SHA1_ROUNDS(2, m3)
        SHA1_SCHEDULE(m0, m1, m2, m3) SHA1_ROUNDS(3, m0)
        SHA1_SCHEDULE(m1, m2, m3, m0) SHA1_ROUNDS(3, m1)
        SHA1_SCHEDULE(m2, m3, m0, m1) SHA1_ROUNDS(3, m2)
        SHA1_SCHEDULE(m3, m0, m1, m2) SHA1_ROUNDS(3, m3)
        // clang-format on
#undef SHA1_ROUNDS
#undef SHA1_SCHEDULE
            // The last four rounds; E is the first word four rounds back, turned.
            before = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e, 3);
        // sha1nexte adds the saved E to the rotated A of four rounds back, giving E's feed-forward
        // in one step; ABCD takes its feed-forward by a plain add.
        e0 = _mm_sha1nexte_epu32(before, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

bool HasShaExtensions()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid returns 0 for a leaf past the highest the processor reports; leaf 1 gives SSSE3
    // and SSE4.1 in ECX, leaf 7 subleaf 0 gives SHA in EBX.
    if (__get_cpuid(1, &a, &b, &c, &d) == 0)
        return false;
    const bool ssse3 = (c & bit_SSSE3) != 0;
    const bool sse41 = (c & bit_SSE4_1) != 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0)
        return false;
    return ssse3 && sse41 && (b & bit_SHA) != 0;
}

}  // namespace

sha1::BlocksFunction sha1::ShaExtensionBlocksIfPresent()
{
    // The static is set on the first call only, so cpuid runs once per process.
    static const BlocksFunction function = HasShaExtensions() ? ShaExtensionBlocks : nullptr;
    return function;
}

#else

sha1::BlocksFunction sha1::ShaExtensionBlocksIfPresent() { return nullptr; }

#endif

namespace {

// The processor's SHA extensions when it has them (asked once), otherwise the
// portable rounds.
void Blocks(uint32_t state[5], const uint8_t* data, size_t blocks)
{
    static const sha1::BlocksFunction function =
        sha1::ShaExtensionBlocksIfPresent() != nullptr ? sha1::ShaExtensionBlocksIfPresent() : sha1::PortableBlocks;
    function(state, data, blocks);
}

}  // namespace

void SHA1Transform(uint32_t state[5], const uint8_t block[64]) { Blocks(state, block, 1); }

void SHA1Init(SHA1_CTX* context)
{
    context->state[0] = 0x67452301u;
    context->state[1] = 0xEFCDAB89u;
    context->state[2] = 0x98BADCFEu;
    context->state[3] = 0x10325476u;
    context->state[4] = 0xC3D2E1F0u;
    context->count[0] = 0;
    context->count[1] = 0;
    std::memset(context->buffer, 0, sizeof context->buffer);
}

void SHA1Update(SHA1_CTX* context, const void* data, size_t length)
{
    if (length == 0)
        return;
    const auto* input = static_cast<const uint8_t*>(data);
    const uint64_t bits = (static_cast<uint64_t>(context->count[1]) << 32) | context->count[0];
    // The buffered byte count is the total modulo 64: after 100 bytes, 800 bits give 36, so the
    // next call tops the buffer up with 28 bytes before any whole block.
    size_t used = static_cast<size_t>((bits >> 3) & (kBlockSize - 1));
    // The count is raised before any processing and wraps modulo 2^64 bits.
    const uint64_t newBits = bits + (static_cast<uint64_t>(length) << 3);
    context->count[0] = static_cast<uint32_t>(newBits);
    context->count[1] = static_cast<uint32_t>(newBits >> 32);

    if (used != 0) {
        const size_t take = std::min(length, kBlockSize - used);
        CopyBytes(input, context->buffer + used, take);
        input += take;
        length -= take;
        used += take;
        if (used < kBlockSize)
            return;
        Blocks(context->state, context->buffer, 1);
    }
    // Whole blocks are hashed straight from the input; the rest, under 64 bytes, goes to the start
    // of the buffer, which is empty at this point.
    const size_t blocks = length / kBlockSize;
    if (blocks != 0) {
        Blocks(context->state, input, blocks);
        input += blocks * kBlockSize;
        length -= blocks * kBlockSize;
    }
    CopyBytes(input, context->buffer, length);
}

void SHA1Final(uint8_t digest[kSha1DigestSize], SHA1_CTX* context)
{
    // The length is taken before padding, because the padding calls raise count.
    uint8_t length[8];
    StoreBigEndian(context->count[1], length);
    StoreBigEndian(context->count[0], length + 4);
    static const uint8_t kPadding[kBlockSize] = {0x80};
    // Padding brings the total to 56 modulo 64 so the 8 length bytes end a block: used 0 takes 56
    // bytes, used 60 takes 60 and spans two blocks; only the first pad byte is 0x80.
    const size_t used = (context->count[0] >> 3) & (kBlockSize - 1);
    // Pad to 56 modulo 64, then the 64-bit length.
    SHA1Update(context, kPadding, used < 56 ? 56 - used : 120 - used);
    SHA1Update(context, length, sizeof length);
    for (int i = 0; i < 5; ++i)
        StoreBigEndian(context->state[i], digest + ptrdiff_t{4} * i);
    // The context is left all zero; it must pass through SHA1Init before another digest.
    explicit_bzero(context, sizeof *context);
}

void HmacSha1(const void* key, size_t keyLength, const void* message, size_t messageLength, uint8_t* digest,
              int digestLength)
{
    uint8_t hashedKey[kSha1DigestSize];
    // Keys up to 64 bytes are used as they are; a longer key becomes its 20-byte digest and is
    // treated the same.
    if (keyLength > kBlockSize) {
        SHA1_CTX keyContext;
        SHA1Init(&keyContext);
        SHA1Update(&keyContext, key, keyLength);
        SHA1Final(hashedKey, &keyContext);
        key = hashedKey;
        keyLength = kSha1DigestSize;
    }

    uint8_t innerPad[kBlockSize];
    uint8_t outerPad[kBlockSize];
    // Bytes past the key keep the plain pad values, which amounts to the key zero-padded to 64
    // bytes XORed with 0x36 and 0x5C.
    std::memset(innerPad, 0x36, sizeof innerPad);
    std::memset(outerPad, 0x5C, sizeof outerPad);
    const auto* keyBytes = static_cast<const uint8_t*>(key);
    for (size_t i = 0; i < keyLength; ++i) {
        innerPad[i] ^= keyBytes[i];
        outerPad[i] ^= keyBytes[i];
    }

    uint8_t inner[kSha1DigestSize];
    SHA1_CTX context;
    SHA1Init(&context);
    SHA1Update(&context, innerPad, sizeof innerPad);
    SHA1Update(&context, message, messageLength);
    SHA1Final(inner, &context);

    uint8_t outer[kSha1DigestSize];
    SHA1Init(&context);
    SHA1Update(&context, outerPad, sizeof outerPad);
    SHA1Update(&context, inner, sizeof inner);
    SHA1Final(outer, &context);

    // A digestLength of 20 or more writes all 20 bytes; zero or a negative value writes nothing.
    if (digestLength > 0)
        CopyBytes(outer, digest, std::min<size_t>(static_cast<size_t>(digestLength), kSha1DigestSize));

    explicit_bzero(hashedKey, sizeof hashedKey);
    explicit_bzero(innerPad, sizeof innerPad);
    explicit_bzero(outerPad, sizeof outerPad);
    explicit_bzero(inner, sizeof inner);
    explicit_bzero(outer, sizeof outer);
}
