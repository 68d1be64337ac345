/*
 * Implements DES with precomputed S-box and permutation tables, its key schedule, and CBC
 * processing for single DES, DESX and triple DES contexts, plus the wipe helper the AES core also
 * uses. DESKeySchedule turns an 8-byte key into 32 packed subkey words, stored in reverse order
 * for decryption, so one block routine serves both directions. Each Init fills a context's
 * schedules and sets its chaining vector. The matching Process runs CBC over whole 8-byte blocks
 * and carries the vector in the context across calls until DESResetIV restores the initial one.
 */
#include "lib/system/ciphers/DESCore.h"

#include <array>
#include <bit>
#include <cstring>
#include <string.h>

namespace {

// ---- Tables of the standard ---------------------------------------------------------------------

constexpr uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8, 14, 6,  11, 3,  4, 9, 7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7, 15, 2,  8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0,  14, 7, 11, 10, 4,  13, 1, 5, 8, 12, 6,  9,  3, 2, 15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0, 8, 13, 3,  12, 9, 7, 5, 10, 6, 1, 13, 0,  11, 7, 4, 9, 1,  10, 14, 3, 5, 12, 2,  15, 8, 6,
     1, 4,  11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5,  9, 2, 6,  11, 13, 8, 1, 4, 10, 7,  9,  5, 0, 15, 14, 2,  3, 12},
    {13, 2,  8, 4, 6, 15, 11, 1, 10, 9, 3,  14, 5,  0, 12, 7, 1, 15, 13, 8, 10, 3,  7, 4,  12, 5,  6, 11, 0, 14, 9, 2,
     7,  11, 4, 1, 9, 12, 14, 2, 0,  6, 10, 13, 15, 3, 5,  8, 2, 1,  14, 7, 4,  10, 8, 13, 15, 12, 9, 0,  3, 5,  6, 11},
};

// Output bit i (1 is the most significant) of P is input bit kP[i - 1].
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// PC-1 and PC-2 as 0-based bit numbers (bit 0 is the top bit of key byte 0).
constexpr uint8_t kPC1[56] = {56, 48, 40, 32, 24, 16, 8,  0,  57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42,
                              34, 26, 18, 10, 2,  59, 51, 43, 35, 62, 54, 46, 38, 30, 22, 14, 6,  61, 53,
                              45, 37, 29, 21, 13, 5,  60, 52, 44, 36, 28, 20, 12, 4,  27, 19, 11, 3};
constexpr uint8_t kPC2[48] = {13, 16, 10, 23, 0,  4,  2,  27, 14, 5,  20, 9,  22, 18, 11, 3,
                              25, 7,  15, 6,  26, 19, 12, 1,  40, 51, 30, 36, 46, 54, 29, 39,
                              50, 44, 32, 47, 43, 48, 38, 55, 33, 52, 45, 41, 49, 35, 28, 31};
// Each entry is the total left rotation of C and D for that round, because the schedule rotates
// the PC-1 bits afresh each round rather than step by step.
constexpr uint8_t kRotations[16] = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};

// The combined S-box and P tables: entry v of table j is P applied to the
// output of S-box j for the 6 input bits v (most significant bit first),
// rotated left by one bit, as the rounds keep both halves rotated so.
using SPTables = std::array<std::array<uint32_t, 64>, 8>;

// The row of a 6-bit input is its two outer bits and the column its middle four. v = 33 (100001)
// gives row 3, column 0, entry 48. The 4-bit output is placed at nibble j from the top, where P
// expects S-box j, and P then moves each bit.
constexpr SPTables MakeSPTables()
{
    SPTables tables{};
    for (int j = 0; j < 8; ++j) {
        for (int v = 0; v < 64; ++v) {
            const int row = ((v >> 4) & 2) | (v & 1);
            const int column = (v >> 1) & 15;
            const uint32_t nibble = kSBoxes[j][row * 16 + column];
            const uint32_t before = nibble << (28 - 4 * j);
            uint32_t after = 0;
            for (int i = 0; i < 32; ++i) {
                if (before & (0x80000000u >> (kP[i] - 1)))
                    after |= 0x80000000u >> i;
            }
            tables[j][v] = std::rotl(after, 1);
        }
    }
    return tables;
}
constexpr SPTables kSP = MakeSPTables();

// DES blocks are big-endian, unlike the AES words.
uint32_t LoadBig(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void StoreBig(uint8_t* p, uint32_t w)
{
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
}

// Swaps the bits of a selected by mask with those of b shifted by shift.
inline void SwapBits(uint32_t& a, uint32_t& b, int shift, uint32_t mask)
{
    // With shift 4 and mask 0x0F0F0F0F, the high nibble of each byte of a trades places with the
    // low nibble of the same byte of b. work marks the bits that differ, so XORing it into both
    // makes the exchange.
    const uint32_t work = ((a >> shift) ^ b) & mask;
    b ^= work;
    a ^= work << shift;
}

inline uint32_t F(uint32_t half, const uint32_t* key)
{
    // The even subkey word holds S-box groups 0, 2, 4 and 6 and meets the half rotated right by 4;
    // the odd word holds groups 1, 3, 5 and 7 and meets the half as it is. Only the low six bits
    // of each byte are used, and these overlapping windows give the DES expansion. ORing is enough
    // because each SP entry sets only its own S-box's four output bits.
    uint32_t work = std::rotr(half, 4) ^ key[0];
    uint32_t value =
        kSP[6][work & 0x3F] | kSP[4][(work >> 8) & 0x3F] | kSP[2][(work >> 16) & 0x3F] | kSP[0][(work >> 24) & 0x3F];
    work = half ^ key[1];
    value |=
        kSP[7][work & 0x3F] | kSP[5][(work >> 8) & 0x3F] | kSP[3][(work >> 16) & 0x3F] | kSP[1][(work >> 24) & 0x3F];
    return value;
}

// The two halves of a block.
struct Halves {
    uint32_t left;
    uint32_t right;
};

Halves LoadBlock(const uint8_t* p) { return {LoadBig(p), LoadBig(p + 4)}; }

void StoreBlock(uint8_t* p, const uint32_t block[2])
{
    StoreBig(p, block[0]);
    StoreBig(p + 4, block[1]);
}

}  // namespace

// explicit_bzero zeroes the bytes in a way the compiler may not drop as a dead store.
void CipherWipe(void* p, size_t size) { explicit_bzero(p, size); }

// ---- Key schedule -------------------------------------------------------------------------------

void DESKeySchedule(uint32_t cooked[32], const uint8_t key[8], int direction)
{
    uint8_t bits[56];
    // kPC1[j] >> 3 picks the key byte and 7 - (kPC1[j] & 7) picks the bit within it, counting from
    // the top bit.
    for (int j = 0; j < 56; ++j)
        bits[j] = (key[kPC1[j] >> 3] >> (7 - (kPC1[j] & 7))) & 1;
    uint32_t raw[32];
    uint8_t rotated[56];
    for (int i = 0; i < 16; ++i) {
        // C (bits 0-27) and D (bits 28-55) rotate separately.
        for (int j = 0; j < 28; ++j) {
            // rotated[j] = bits[(j + total) mod 28], a left rotation by that round's total, done
            // separately within C and within D.
            const int l = j + kRotations[i];
            rotated[j] = bits[l < 28 ? l : l - 28];
            rotated[j + 28] = bits[(l < 28 ? l : l - 28) + 28];
        }
        raw[ptrdiff_t{2} * i] = 0;
        raw[2 * i + 1] = 0;
        // PC-2 outputs 0-23 go into raw[2i] and outputs 24-47 into raw[2i+1], each as a 24-bit
        // value with the first output at bit 23.
        for (int j = 0; j < 24; ++j) {
            if (rotated[kPC2[j]])
                raw[ptrdiff_t{2} * i] |= 0x800000u >> j;
            if (rotated[kPC2[j + 24]])
                raw[2 * i + 1] |= 0x800000u >> j;
        }
    }
    DESPackSubkeys(raw, cooked, direction);
    CipherWipe(bits, sizeof bits);
    CipherWipe(rotated, sizeof rotated);
    CipherWipe(raw, sizeof raw);
}

// raw[2i] holds groups 0-3 and raw[2i+1] groups 4-7, six bits each, from bit 23 down. The even
// packed word gets groups 0, 2, 4 and 6 in bits 24-29, 16-21, 8-13 and 0-5; for example, r0 bits
// 18-23 shifted left by 6 land on 24-29. The odd word gets groups 1, 3, 5 and 7 in the same
// places, which is where F reads them. For decryption, round i goes to slot 15 - i, so running the
// rounds in order applies the subkeys reversed.
void DESPackSubkeys(const uint32_t raw[32], uint32_t cooked[32], int direction)
{
    for (int i = 0; i < 16; ++i) {
        const uint32_t r0 = raw[ptrdiff_t{2} * i];
        const uint32_t r1 = raw[2 * i + 1];
        const int to = direction == kDESEncrypt ? i : 15 - i;
        // The eight 6-bit groups, placed where the rounds look for them.
        cooked[ptrdiff_t{2} * to] =
            (r0 & 0x00FC0000u) << 6 | (r0 & 0x00000FC0u) << 10 | (r1 & 0x00FC0000u) >> 10 | (r1 & 0x00000FC0u) >> 6;
        cooked[2 * to + 1] =
            (r0 & 0x0003F000u) << 12 | (r0 & 0x0000003Fu) << 16 | (r1 & 0x0003F000u) >> 4 | (r1 & 0x0000003Fu);
    }
}

// ---- One block ----------------------------------------------------------------------------------

void DESBlockRounds(uint32_t block[2], const uint32_t cooked[32])
{
    // The 16 rounds run as 8 pairs, each using four packed words. Each pair first updates left
    // from right and then right from left, so the halves never need swapping.
    uint32_t left = block[0];
    uint32_t right = block[1];
    // The initial permutation as a series of bit-group swaps.
    SwapBits(left, right, 4, 0x0F0F0F0Fu);
    SwapBits(left, right, 16, 0x0000FFFFu);
    SwapBits(right, left, 2, 0x33333333u);
    SwapBits(right, left, 8, 0x00FF00FFu);
    // After the swaps both halves are rotated left by one bit, the form the SP tables were built
    // for.
    right = std::rotl(right, 1);
    uint32_t work = (left ^ right) & 0xAAAAAAAAu;
    left ^= work;
    right ^= work;
    left = std::rotl(left, 1);

    for (int round = 0; round < 8; ++round) {
        left ^= F(right, cooked + ptrdiff_t{4} * round);
        right ^= F(left, cooked + ptrdiff_t{4} * round + 2);
    }

    // Undoing the rotation and the swaps in mirror order gives the final permutation. Storing
    // right before left makes the usual exchange of halves after the last round.
    right = std::rotr(right, 1);
    work = (left ^ right) & 0xAAAAAAAAu;
    left ^= work;
    right ^= work;
    left = std::rotr(left, 1);
    SwapBits(left, right, 8, 0x00FF00FFu);
    SwapBits(left, right, 2, 0x33333333u);
    SwapBits(right, left, 16, 0x0000FFFFu);
    SwapBits(right, left, 4, 0x0F0F0F0Fu);
    block[0] = right;
    block[1] = left;
}

// ---- CBC contexts -------------------------------------------------------------------------------

namespace {

template <typename Context>
void SetVector(Context* context, const uint8_t vector[8], int direction)
{
    // The vector is kept both as the running chain value and as a saved copy, so DESResetIV can
    // restart the chain with the same IV.
    const Halves v = LoadBlock(vector);
    context->vector[0] = context->savedVector[0] = v.left;
    context->vector[1] = context->savedVector[1] = v.right;
    context->direction = direction;
}

// CBC over the blocks with cipher(context, block) enciphering or
// deciphering one block in place.
template <typename Context, typename Cipher>
int ProcessCBC(Context* context, uint8_t* out, const uint8_t* in, size_t length, Cipher cipher)
{
    // A length that is not a multiple of 8 returns 1 before out is touched; a length of 0 returns
    // 0 with nothing done.
    if (length % 8 != 0)
        return 1;
    for (size_t at = 0; at < length; at += 8) {
        // The block is loaded before out is written, so in and out may be one buffer, and in
        // decryption the loaded input becomes the next vector.
        const Halves input = LoadBlock(in + at);
        uint32_t block[2] = {input.left, input.right};
        // Encryption chains on the output, C = E(P ^ V); decryption chains on the input, P = D(C)
        // ^ V.
        if (context->direction == kDESEncrypt) {
            block[0] ^= context->vector[0];
            block[1] ^= context->vector[1];
            cipher(context, block);
            context->vector[0] = block[0];
            context->vector[1] = block[1];
        } else {
            cipher(context, block);
            block[0] ^= context->vector[0];
            block[1] ^= context->vector[1];
            context->vector[0] = input.left;
            context->vector[1] = input.right;
        }
        StoreBlock(out + at, block);
        // Wipes the plain or cipher copy left in the local block.
        CipherWipe(block, sizeof block);
    }
    return 0;
}

template <typename Context>
void ResetVector(Context* context)
{
    context->vector[0] = context->savedVector[0];
    context->vector[1] = context->savedVector[1];
}

}  // namespace

void DESCBCInit(DESCBCContext* context, const uint8_t key[8], const uint8_t vector[8], int direction)
{
    DESKeySchedule(context->keys, key, direction);
    SetVector(context, vector, direction);
}

// Key bytes 0-7 are the DES key (DESKeySchedule reads only those), bytes 8-15 the input whitening
// and bytes 16-23 the output whitening.
void DESXCBCInit(DESXCBCContext* context, const uint8_t key[24], const uint8_t vector[8], int direction)
{
    DESKeySchedule(context->keys, key, direction);
    const Halves input = LoadBlock(key + 8);
    const Halves output = LoadBlock(key + 16);
    context->inputWhitening[0] = input.left;
    context->inputWhitening[1] = input.right;
    context->outputWhitening[0] = output.left;
    context->outputWhitening[1] = output.right;
    SetVector(context, vector, direction);
}

void TripleDESCBCInit(TripleDESCBCContext* context, const uint8_t key[24], const uint8_t vector[8], int direction)
{
    // Encryption schedules E with bytes 0-7, D with 8-15 and E with 16-23. Decryption builds the
    // reverse chain: D with 16-23, E with 8-15, D with 0-7. Either way Process applies keys[0],
    // keys[1] and keys[2] in order.
    const int other = direction == kDESEncrypt ? kDESDecrypt : kDESEncrypt;
    if (direction == kDESEncrypt) {
        DESKeySchedule(context->keys[0], key, kDESEncrypt);
        DESKeySchedule(context->keys[1], key + 8, other);
        DESKeySchedule(context->keys[2], key + 16, kDESEncrypt);
    } else {
        DESKeySchedule(context->keys[0], key + 16, kDESDecrypt);
        DESKeySchedule(context->keys[1], key + 8, other);
        DESKeySchedule(context->keys[2], key, kDESDecrypt);
    }
    SetVector(context, vector, direction);
}

int DESCBCProcess(DESCBCContext* context, uint8_t* out, const uint8_t* in, size_t length)
{
    // The chaining state stays in the context, so a message may be split over calls at 8-byte
    // boundaries.
    return ProcessCBC(
        context, out, in, length, [](DESCBCContext* c, uint32_t block[2]) { DESBlockRounds(block, c->keys); });
}

int DESXCBCProcess(DESXCBCContext* context, uint8_t* out, const uint8_t* in, size_t length)
{
    return ProcessCBC(context, out, in, length, [](DESXCBCContext* c, uint32_t block[2]) {
        // Encryption whitens with the input key first, decryption with the
        // output key.
        const bool encrypt = c->direction == kDESEncrypt;
        const uint32_t* before = encrypt ? c->inputWhitening : c->outputWhitening;
        const uint32_t* after = encrypt ? c->outputWhitening : c->inputWhitening;
        block[0] ^= before[0];
        block[1] ^= before[1];
        DESBlockRounds(block, c->keys);
        block[0] ^= after[0];
        block[1] ^= after[1];
    });
}

int TripleDESCBCProcess(TripleDESCBCContext* context, uint8_t* out, const uint8_t* in, size_t length)
{
    return ProcessCBC(context, out, in, length, [](TripleDESCBCContext* c, uint32_t block[2]) {
        DESBlockRounds(block, c->keys[0]);
        DESBlockRounds(block, c->keys[1]);
        DESBlockRounds(block, c->keys[2]);
    });
}

// Restores the vector saved at Init without touching the keys, so the next call starts a new chain
// with the same IV.
void DESResetIV(DESCBCContext* context) { ResetVector(context); }
void DESResetIV(DESXCBCContext* context) { ResetVector(context); }
void DESResetIV(TripleDESCBCContext* context) { ResetVector(context); }
