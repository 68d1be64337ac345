/*
 * Implements AES-128 and AES-256 over little-endian 32-bit column words, with every lookup table
 * computed at compile time from GF(2^8) arithmetic. A key is first expanded into a round-key
 * schedule of 44 or 60 words. Encryption walks that schedule forward through table rounds.
 * Decryption needs the schedule passed through the matching InvertKey first, and then walks it
 * backward. The stream functions push 16-byte blocks from one LStream to another, and the
 * key-taking overloads build the schedule on the stack and wipe it after use.
 */
#include "lib/system/AESCore.h"

#include "lib/core/Stream.h"
#include "lib/system/DESCore.h"

#include <array>
#include <bit>
#include <climits>

namespace {

// ---- Tables, made from the field arithmetic ----------------------------------------------------

constexpr uint8_t Times2(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// Shift-and-add product in GF(2^8): each set bit of b XORs in the current a, which Times2 doubles
// at every step (a set top bit folds back as 0x1B), so there are at most 8 steps. Example: 0x57 *
// 0x13 = 0x57 ^ 0xAE ^ 0x07 = 0xFE.
constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    for (; b != 0; b >>= 1, a = Times2(a)) {
        if (b & 1) product ^= a;
    }
    return product;
}

struct SBoxes {
    std::array<uint8_t, 256> forward{};
    std::array<uint8_t, 256> inverse{};
};

constexpr SBoxes MakeSBoxes() {
    SBoxes boxes;
    for (int x = 0; x < 256; ++x) {
        // The multiplicative inverse (0 for 0), then the affine map.
        uint8_t inverse = 0;
        // Brute-force search at compile time for the y with x * y = 1; 0 has none and keeps 0.
        for (int y = 1; y < 256 && x != 0; ++y) {
            if (Multiply(static_cast<uint8_t>(x), static_cast<uint8_t>(y)) == 1) {
                inverse = static_cast<uint8_t>(y);
                break;
            }
        }
        uint8_t s = inverse;
        // Affine map s = b ^ rotl(b,1) ^ rotl(b,2) ^ rotl(b,3) ^ rotl(b,4) ^ 0x63. Example: x = 0
        // gives s = 0x63, so forward[0] = 0x63 and inverse[0x63] = 0.
        for (int shift = 1; shift <= 4; ++shift) {
            s ^= static_cast<uint8_t>((inverse << shift) | (inverse >> (8 - shift)));
        }
        s ^= 0x63;
        boxes.forward[x] = s;
        boxes.inverse[s] = static_cast<uint8_t>(x);
    }
    return boxes;
}
constexpr SBoxes kBoxes = MakeSBoxes();

// Column contributions of one state byte in row 0, as a little-endian word:
// MixColumns multiplies by (2, 1, 1, 3), InvMixColumns by (14, 9, 13, 11).
// The rows 1 to 3 use the same word rotated left by 8, 16 and 24 bits.
using Table = std::array<uint32_t, 256>;

// Folding the S-box into the table lets one lookup do SubBytes and the column mix for one byte.
// Example at x = 0: s = 0x63, multiples 0xC6, 0x63, 0x63 and 0xA5 (0x63 * 3 = 0xC6 ^ 0x63), packed
// low byte first as 0xA56363C6.
constexpr Table MakeTable(bool inverse) {
    Table table{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = inverse ? kBoxes.inverse[x] : kBoxes.forward[x];
        const uint8_t m[4] = {
            Multiply(s, inverse ? 14 : 2), Multiply(s, inverse ? 9 : 1), Multiply(s, inverse ? 13 : 1),
            Multiply(s, inverse ? 11 : 3)};
        table[x] = uint32_t{m[0]} | uint32_t{m[1]} << 8 | uint32_t{m[2]} << 16 | uint32_t{m[3]} << 24;
    }
    return table;
}
constexpr Table kTe = MakeTable(false);
constexpr Table kTd = MakeTable(true);

inline uint32_t Byte(uint32_t w, int n) { return (w >> (8 * n)) & 0xFF; }

// Load and Store put byte 0 of a column at the low end whatever the host byte order, as the tables
// and rotations assume.
inline uint32_t Load(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void Store(uint8_t* p, uint32_t w) {
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
    p[2] = static_cast<uint8_t>(w >> 16);
    p[3] = static_cast<uint8_t>(w >> 24);
}

inline uint32_t SubWord(uint32_t w) {
    return uint32_t{kBoxes.forward[Byte(w, 0)]} | uint32_t{kBoxes.forward[Byte(w, 1)]} << 8 |
           uint32_t{kBoxes.forward[Byte(w, 2)]} << 16 | uint32_t{kBoxes.forward[Byte(w, 3)]} << 24;
}

// ---- Key expansion ------------------------------------------------------------------------------

template <int Nk, int Words>
void ExpandKey(const uint8_t* key, uint32_t* w) {
    for (int i = 0; i < Nk; ++i) w[i] = Load(key + 4 * i);
    // The round constant is doubled in the field after each use (1, 2, 4, ..., 0x80, 0x1B, 0x36)
    // and XORed into byte 0 of the rotated word.
    uint8_t rcon = 1;
    // Words is 4 * (rounds + 1): 44 for Nk 4 (10 rounds) and 60 for Nk 8 (14 rounds).
    for (int i = Nk; i < Words; ++i) {
        uint32_t temp = w[i - 1];
        if (i % Nk == 0) {
            // RotWord moves byte 0 to the end: a right rotation of the word.
            temp = SubWord(std::rotr(temp, 8)) ^ rcon;
            rcon = Times2(rcon);
        } else if (Nk > 6 && i % Nk == 4) {
            // Only the 256-bit schedule adds this plain SubWord, at i % 8 == 4.
            temp = SubWord(temp);
        }
        w[i] = w[i - Nk] ^ temp;
    }
}

// ---- Rounds -------------------------------------------------------------------------------------

template <int Rounds>
void EncryptBlock(const uint8_t* in, const uint32_t* rk, uint8_t* out) {
    uint32_t s[4];
    // rk then advances by 4 per round, so 4 * (Rounds + 1) words are read in all.
    for (int j = 0; j < 4; ++j) s[j] = Load(in + 4 * j) ^ rk[j];
    uint32_t t[4];
    for (int round = 1; round < Rounds; ++round) {
        rk += 4;
        // ShiftRows takes row r of column j from column j + r.
        for (int j = 0; j < 4; ++j) {
            // The row-r byte's table word is rotated left by 8r bits so that its products land in
            // row order. t keeps the results because each column reads three other columns of s.
            t[j] = kTe[Byte(s[j], 0)] ^ std::rotl(kTe[Byte(s[(j + 1) & 3], 1)], 8) ^
                   std::rotl(kTe[Byte(s[(j + 2) & 3], 2)], 16) ^ std::rotl(kTe[Byte(s[(j + 3) & 3], 3)], 24) ^ rk[j];
        }
        for (int j = 0; j < 4; ++j) s[j] = t[j];
    }
    rk += 4;
    // The last round has no column mix, so it uses the plain S-box with the same shifted indices.
    for (int j = 0; j < 4; ++j) {
        const uint32_t w = uint32_t{kBoxes.forward[Byte(s[j], 0)]} |
                           uint32_t{kBoxes.forward[Byte(s[(j + 1) & 3], 1)]} << 8 |
                           uint32_t{kBoxes.forward[Byte(s[(j + 2) & 3], 2)]} << 16 |
                           uint32_t{kBoxes.forward[Byte(s[(j + 3) & 3], 3)]} << 24;
        Store(out + 4 * j, w ^ rk[j]);
    }
}

template <int Rounds>
void DecryptBlock(const uint8_t* in, const uint32_t* rk, uint8_t* out) {
    // The equivalent inverse cipher walks the round keys from the last.
    rk += 4 * Rounds;
    uint32_t s[4];
    // Decryption starts from the last four words, which InvertKey leaves as they are.
    for (int j = 0; j < 4; ++j) s[j] = Load(in + 4 * j) ^ rk[j];
    uint32_t t[4];
    for (int round = 1; round < Rounds; ++round) {
        rk -= 4;
        // InvShiftRows takes row r of column j from column j - r.
        for (int j = 0; j < 4; ++j) {
            t[j] = kTd[Byte(s[j], 0)] ^ std::rotl(kTd[Byte(s[(j + 3) & 3], 1)], 8) ^
                   std::rotl(kTd[Byte(s[(j + 2) & 3], 2)], 16) ^ std::rotl(kTd[Byte(s[(j + 1) & 3], 3)], 24) ^ rk[j];
        }
        for (int j = 0; j < 4; ++j) s[j] = t[j];
    }
    rk -= 4;
    // The last step uses the inverse S-box and words 0 to 3, which InvertKey also leaves
    // untouched.
    for (int j = 0; j < 4; ++j) {
        const uint32_t w = uint32_t{kBoxes.inverse[Byte(s[j], 0)]} |
                           uint32_t{kBoxes.inverse[Byte(s[(j + 3) & 3], 1)]} << 8 |
                           uint32_t{kBoxes.inverse[Byte(s[(j + 2) & 3], 2)]} << 16 |
                           uint32_t{kBoxes.inverse[Byte(s[(j + 1) & 3], 3)]} << 24;
        Store(out + 4 * j, w ^ rk[j]);
    }
}

// Applies InvMixColumns in place to words 4 to 4 * Rounds - 1, because kTd[forward[b]] is the mix
// of b itself. Each schedule is inverted once before DecryptBlock; a second call would transform
// it again.
template <int Rounds>
void InvertKey(uint32_t* rk) {
    // The decryption table holds InvMixColumns after the inverse S-box, so
    // the forward S-box first leaves InvMixColumns alone.
    for (int i = 4; i < 4 * Rounds; ++i) {
        const uint32_t w = rk[i];
        rk[i] = kTd[kBoxes.forward[Byte(w, 0)]] ^ std::rotl(kTd[kBoxes.forward[Byte(w, 1)]], 8) ^
                std::rotl(kTd[kBoxes.forward[Byte(w, 2)]], 16) ^ std::rotl(kTd[kBoxes.forward[Byte(w, 3)]], 24);
    }
}

// ---- Streams ------------------------------------------------------------------------------------

template <typename Block>
bool TransformStream(LStream& source, LStream& target, Block block) {
    // Blocks come from the source's current position. A size of 0 or above INT32_MAX gives false
    // before any read; a size of 32 runs two blocks.
    const uint64_t size = source.GetSize();
    // The count is a signed 32-bit value.
    int32_t left = static_cast<int32_t>(static_cast<uint32_t>(size));
    if (size > INT32_MAX) left = -1;
    if (left <= 0) return false;
    uint8_t in[16];
    uint8_t out[16];
    bool ok = true;
    while (left >= 16) {
        // A short read or a short write stops with false; blocks already written stay in the
        // target.
        if (source.Read(in, 16) < 16) {
            ok = false;
            break;
        }
        block(in, out);
        const uint32_t written = target.Write(out, 16);
        if (written < 16) {
            ok = false;
            break;
        }
        left -= 16;
    }
    CipherWipe(in, sizeof in);
    CipherWipe(out, sizeof out);
    return ok;
}

// The schedule lives on the stack and is wiped after run returns. run gets it mutable so that the
// decrypt overloads can invert it in place.
template <int Words, typename Expand, typename Run>
bool WithSchedule(const uint8_t* key, Expand expand, Run run) {
    uint32_t rk[Words];
    expand(key, rk);
    const bool ok = run(rk);
    CipherWipe(rk, sizeof rk);
    return ok;
}

}  // namespace

void AESExpandKey128(const uint8_t key[16], uint32_t roundKeys[44]) { ExpandKey<4, 44>(key, roundKeys); }
void AESExpandKey256(const uint8_t key[32], uint32_t roundKeys[60]) { ExpandKey<8, 60>(key, roundKeys); }

void AESEncryptBlock128(const uint8_t in[16], const uint32_t roundKeys[44], uint8_t out[16]) {
    EncryptBlock<10>(in, roundKeys, out);
}
void AESEncryptBlock256(const uint8_t in[16], const uint32_t roundKeys[60], uint8_t out[16]) {
    EncryptBlock<14>(in, roundKeys, out);
}

void AESInvertKey128(uint32_t roundKeys[44]) { InvertKey<10>(roundKeys); }
void AESInvertKey256(uint32_t roundKeys[60]) { InvertKey<14>(roundKeys); }

void AESDecryptBlock128(const uint8_t in[16], const uint32_t invertedKeys[44], uint8_t out[16]) {
    DecryptBlock<10>(in, invertedKeys, out);
}
void AESDecryptBlock256(const uint8_t in[16], const uint32_t invertedKeys[60], uint8_t out[16]) {
    DecryptBlock<14>(in, invertedKeys, out);
}

bool AESEncryptStream128(LStream& source, const uint32_t roundKeys[44], LStream& target) {
    return TransformStream(source, target, [roundKeys](const uint8_t* in, uint8_t* out) {
        AESEncryptBlock128(in, roundKeys, out);
    });
}
bool AESEncryptStream256(LStream& source, const uint32_t roundKeys[60], LStream& target) {
    return TransformStream(source, target, [roundKeys](const uint8_t* in, uint8_t* out) {
        AESEncryptBlock256(in, roundKeys, out);
    });
}
bool AESDecryptStream128(LStream& source, const uint32_t invertedKeys[44], LStream& target) {
    return TransformStream(source, target, [invertedKeys](const uint8_t* in, uint8_t* out) {
        AESDecryptBlock128(in, invertedKeys, out);
    });
}
bool AESDecryptStream256(LStream& source, const uint32_t invertedKeys[60], LStream& target) {
    return TransformStream(source, target, [invertedKeys](const uint8_t* in, uint8_t* out) {
        AESDecryptBlock256(in, invertedKeys, out);
    });
}

bool AESEncryptStream128(LStream& source, const uint8_t key[16], LStream& target) {
    return WithSchedule<44>(key, AESExpandKey128, [&](const uint32_t* rk) { return AESEncryptStream128(source, rk, target); });
}
bool AESEncryptStream256(LStream& source, const uint8_t key[32], LStream& target) {
    return WithSchedule<60>(key, AESExpandKey256, [&](const uint32_t* rk) { return AESEncryptStream256(source, rk, target); });
}
// The stack copy is inverted, so each call inverts a fresh schedule exactly once and the caller's
// key is untouched.
bool AESDecryptStream128(LStream& source, const uint8_t key[16], LStream& target) {
    return WithSchedule<44>(key, AESExpandKey128, [&](uint32_t* rk) {
        AESInvertKey128(rk);
        return AESDecryptStream128(source, rk, target);
    });
}
bool AESDecryptStream256(LStream& source, const uint8_t key[32], LStream& target) {
    return WithSchedule<60>(key, AESExpandKey256, [&](uint32_t* rk) {
        AESInvertKey256(rk);
        return AESDecryptStream256(source, rk, target);
    });
}
