/*
 * Implements AES-128 and AES-256 encryption and decryption with 32-bit lookup tables, all computed
 * at compile time from GF(2^8) arithmetic, plus an ECB loop over streams. The S-boxes come from
 * Multiply and the round tables from the S-boxes. The key expansion and the rounds read only those
 * tables. Decryption needs the expanded keys passed through the invert step first, because its
 * rounds use the equivalent inverse cipher. The stream entry points that take a raw key build a
 * schedule on the stack, run the pass, and wipe the schedule whether the pass succeeded or not.
 */
#include "lib/system/ciphers/AESCore.h"

#include "lib/core/streams/Stream.h"
#include "lib/system/ciphers/DESCore.h"

#include <array>
#include <bit>
#include <climits>

namespace {

// ---- Tables, made from the field arithmetic ----------------------------------------------------

constexpr uint8_t Times2(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// Carry-less multiply in GF(2^8): for each set bit of b, from the low end, it XORs in a times the
// matching power of 2. Times2 reduces by the AES polynomial, so 0x80 doubles to 0x1B. Example:
// Multiply(0x57, 0x13) = 0x57 ^ 0xAE ^ 0x07 = 0xFE.
constexpr uint8_t Multiply(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    for (; b != 0; b >>= 1, a = Times2(a)) {
        if (b & 1)
            product ^= a;
    }
    return product;
}

// The forward S-box and its inverse are built in one pass, so that inverse[forward[x]] == x.
struct SBoxes {
    std::array<uint8_t, 256> forward{};
    std::array<uint8_t, 256> inverse{};
};

constexpr SBoxes MakeSBoxes()
{
    SBoxes boxes;
    for (int x = 0; x < 256; ++x) {
        // The multiplicative inverse x^254 (x^255 is 1 for every x but 0,
        // which gives 0), by squaring; then the affine map.
        uint8_t inverse = 1;
        uint8_t power = static_cast<uint8_t>(x);
        // Square-and-multiply over the bits of 254 (binary 11111110), lowest bit first. For x = 0,
        // power stays 0, so inverse ends at 0 and the S-box gives 0x63.
        for (int exponent = 254; exponent != 0; exponent >>= 1, power = Multiply(power, power)) {
            if (exponent & 1)
                inverse = Multiply(inverse, power);
        }
        uint8_t s = inverse;
        // The affine map XORs the inverse with its left rotations by 1 to 4 bits, then with 0x63.
        // For x = 1 that is 0x01 ^ 0x02 ^ 0x04 ^ 0x08 ^ 0x10 ^ 0x63 = 0x7C.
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

constexpr Table MakeTable(bool inverse)
{
    Table table{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = inverse ? kBoxes.inverse[x] : kBoxes.forward[x];
        // Byte k of the row-0 word is the row-k coefficient times the S-box value. For forward x =
        // 0, s = 0x63 and the bytes are (0xC6, 0x63, 0x63, 0xA5).
        const uint8_t m[4] = {Multiply(s, inverse ? 14 : 2),
                              Multiply(s, inverse ? 9 : 1),
                              Multiply(s, inverse ? 13 : 1),
                              Multiply(s, inverse ? 11 : 3)};
        table[x] = uint32_t{m[0]} | uint32_t{m[1]} << 8 | uint32_t{m[2]} << 16 | uint32_t{m[3]} << 24;
    }
    return table;
}
// The four row tables of each direction: row r is row 0 rotated by 8r bits.
using Tables = std::array<Table, 4>;

constexpr Tables MakeTables(bool inverse)
{
    Tables tables{};
    tables[0] = MakeTable(inverse);
    // rotl by 8r moves byte 3 into byte 0, so row 1's word has bytes (3s, 2s, s, s), which is the
    // next column of the MixColumns matrix.
    for (int r = 1; r < 4; ++r) {
        for (int x = 0; x < 256; ++x)
            tables[r][x] = std::rotl(tables[0][x], 8 * r);
    }
    return tables;
}
// kTe does SubBytes and MixColumns in one lookup; kTd does the inverse S-box and InvMixColumns.
constexpr Tables kTe = MakeTables(false);
constexpr Tables kTd = MakeTables(true);

inline uint32_t Byte(uint32_t w, int n) { return (w >> (8 * n)) & 0xFF; }

// Little-endian, so byte k of the four bytes at offset 4j is row k of state column j, and Byte(w,
// r) reads row r.
inline uint32_t Load(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void Store(uint8_t* p, uint32_t w)
{
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
    p[2] = static_cast<uint8_t>(w >> 16);
    p[3] = static_cast<uint8_t>(w >> 24);
}

// Applies the S-box to each byte on its own; only the key expansion uses it.
inline uint32_t SubWord(uint32_t w)
{
    return uint32_t{kBoxes.forward[Byte(w, 0)]} | uint32_t{kBoxes.forward[Byte(w, 1)]} << 8 |
           uint32_t{kBoxes.forward[Byte(w, 2)]} << 16 | uint32_t{kBoxes.forward[Byte(w, 3)]} << 24;
}

// ---- Key expansion ------------------------------------------------------------------------------

template <int Nk, int Words>
void ExpandKey(const uint8_t* key, uint32_t* w)
{
    for (int i = 0; i < Nk; ++i)
        w[i] = Load(key + ptrdiff_t{4} * i);
    // rcon runs 0x01, 0x02, … 0x80, 0x1B, 0x36 through Times2, and is XORed only into byte 0, the
    // low byte of the word.
    uint8_t rcon = 1;
    for (int i = Nk; i < Words; ++i) {
        uint32_t temp = w[i - 1];
        if (i % Nk == 0) {
            // RotWord moves byte 0 to the end: a right rotation of the word.
            temp = SubWord(std::rotr(temp, 8)) ^ rcon;
            rcon = Times2(rcon);
        } else if (Nk > 6 && i % Nk == 4) {
            temp = SubWord(temp);
        }
        // For AES-128, w[4] = w[0] ^ SubWord(RotWord(w[3])) ^ 0x01.
        w[i] = w[i - Nk] ^ temp;
    }
}

// ---- Rounds -------------------------------------------------------------------------------------

// One round: ShiftRows takes row r of column j from column j + r (forward)
// or j - r (inverse); the tables do SubBytes and MixColumns together.
#define LHOST_AES_COLUMN(T, a, b, c, d, k) \
    ((T)[0][(a)&0xFF] ^ (T)[1][((b) >> 8) & 0xFF] ^ (T)[2][((c) >> 16) & 0xFF] ^ (T)[3][(d) >> 24] ^ (k))

// The final round does ShiftRows and the S-box without MixColumns, so it reads the plain box
// instead of the tables.
inline uint32_t LastColumn(const std::array<uint8_t, 256>& box, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                           uint32_t k)
{
    return (uint32_t{box[a & 0xFF]} | uint32_t{box[(b >> 8) & 0xFF]} << 8 | uint32_t{box[(c >> 16) & 0xFF]} << 16 |
            uint32_t{box[d >> 24]} << 24) ^
           k;
}

// An initial AddRoundKey with words 0-3, then Rounds - 1 table rounds, then the last round. 10
// rounds read words 0-43 and 14 read words 0-59.
template <int Rounds>
void EncryptBlock(const uint8_t* in, const uint32_t* rk, uint8_t* out)
{
    uint32_t s0 = Load(in) ^ rk[0];
    uint32_t s1 = Load(in + 4) ^ rk[1];
    uint32_t s2 = Load(in + 8) ^ rk[2];
    uint32_t s3 = Load(in + 12) ^ rk[3];
#pragma GCC unroll 14
    for (int round = 1; round < Rounds; ++round) {
        rk += 4;
        // All four new columns go into temporaries before the state is replaced, because each one
        // reads all four old columns.
        const uint32_t t0 = LHOST_AES_COLUMN(kTe, s0, s1, s2, s3, rk[0]);
        const uint32_t t1 = LHOST_AES_COLUMN(kTe, s1, s2, s3, s0, rk[1]);
        const uint32_t t2 = LHOST_AES_COLUMN(kTe, s2, s3, s0, s1, rk[2]);
        const uint32_t t3 = LHOST_AES_COLUMN(kTe, s3, s0, s1, s2, rk[3]);
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    Store(out, LastColumn(kBoxes.forward, s0, s1, s2, s3, rk[0]));
    Store(out + 4, LastColumn(kBoxes.forward, s1, s2, s3, s0, rk[1]));
    Store(out + 8, LastColumn(kBoxes.forward, s2, s3, s0, s1, rk[2]));
    Store(out + 12, LastColumn(kBoxes.forward, s3, s0, s1, s2, rk[3]));
}

template <int Rounds>
void DecryptBlock(const uint8_t* in, const uint32_t* rk, uint8_t* out)
{
    // The equivalent inverse cipher walks the round keys from the last.
    rk += ptrdiff_t{4} * Rounds;
    // Starts from words 4*Rounds to 4*Rounds+3, the last round key, which InvertKey leaves as it
    // is.
    uint32_t s0 = Load(in) ^ rk[0];
    uint32_t s1 = Load(in + 4) ^ rk[1];
    uint32_t s2 = Load(in + 8) ^ rk[2];
    uint32_t s3 = Load(in + 12) ^ rk[3];
#pragma GCC unroll 14
    for (int round = 1; round < Rounds; ++round) {
        rk -= 4;
        // Column j takes row r from column j - r, hence the argument order s0, s3, s2, s1 for
        // column 0.
        const uint32_t t0 = LHOST_AES_COLUMN(kTd, s0, s3, s2, s1, rk[0]);
        const uint32_t t1 = LHOST_AES_COLUMN(kTd, s1, s0, s3, s2, rk[1]);
        const uint32_t t2 = LHOST_AES_COLUMN(kTd, s2, s1, s0, s3, rk[2]);
        const uint32_t t3 = LHOST_AES_COLUMN(kTd, s3, s2, s1, s0, rk[3]);
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk -= 4;
    // The last step uses words 0-3, also not inverted, with the inverse S-box.
    Store(out, LastColumn(kBoxes.inverse, s0, s3, s2, s1, rk[0]));
    Store(out + 4, LastColumn(kBoxes.inverse, s1, s0, s3, s2, rk[1]));
    Store(out + 8, LastColumn(kBoxes.inverse, s2, s1, s0, s3, rk[2]));
    Store(out + 12, LastColumn(kBoxes.inverse, s3, s2, s1, s0, rk[3]));
}

#undef LHOST_AES_COLUMN

template <int Rounds>
void InvertKey(uint32_t* rk)
{
    // The decryption table holds InvMixColumns after the inverse S-box, so
    // the forward S-box first leaves InvMixColumns alone.
    for (int i = 4; i < 4 * Rounds; ++i) {
        // Covers only words 4 to 4*Rounds - 1, since the first and last round keys are used
        // without InvMixColumns. kTd[r][S(b)] is the contribution of InvS(S(b)) = b, so the XOR of
        // the four is InvMixColumns of the word.
        const uint32_t w = rk[i];
        rk[i] = kTd[0][kBoxes.forward[Byte(w, 0)]] ^ kTd[1][kBoxes.forward[Byte(w, 1)]] ^
                kTd[2][kBoxes.forward[Byte(w, 2)]] ^ kTd[3][kBoxes.forward[Byte(w, 3)]];
    }
}

// ---- Streams ------------------------------------------------------------------------------------

template <typename Block>
bool TransformStream(LStream& source, LStream& target, Block block)
{
    // The count comes from the total size, while the reads start at the current position, so
    // callers rewind first. A size of 20 gives one block, leaves a 4-byte tail unread and returns
    // true.
    const uint64_t size = source.GetSize();
    // The count is a signed 32-bit value.
    int32_t left = static_cast<int32_t>(static_cast<uint32_t>(size));
    if (size > INT32_MAX)
        left = -1;
    // A size of 0, or one above INT32_MAX (made -1 just above), returns false before any read or
    // write.
    if (left <= 0)
        return false;
    uint8_t in[16];
    uint8_t out[16];
    bool ok = true;
    while (left >= 16) {
        // A short read or write stops with false; blocks already written stay in the target.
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
    // Wipes the last plain and cipher block copies on every path out of the loop.
    CipherWipe(in, sizeof in);
    CipherWipe(out, sizeof out);
    return ok;
}

template <int Words, typename Expand, typename Run>
bool WithSchedule(const uint8_t* key, Expand expand, Run run)
{
    // The schedule lives only on this call's stack and is wiped after run returns, on success and
    // on failure alike. Words must match what expand writes: 44 or 60.
    uint32_t rk[Words];
    expand(key, rk);
    const bool ok = run(rk);
    CipherWipe(rk, sizeof rk);
    return ok;
}

}  // namespace

void AESExpandKey128(const uint8_t key[16], uint32_t roundKeys[44]) { ExpandKey<4, 44>(key, roundKeys); }
void AESExpandKey256(const uint8_t key[32], uint32_t roundKeys[60]) { ExpandKey<8, 60>(key, roundKeys); }

void AESEncryptBlock128(const uint8_t in[16], const uint32_t roundKeys[44], uint8_t out[16])
{
    EncryptBlock<10>(in, roundKeys, out);
}
void AESEncryptBlock256(const uint8_t in[16], const uint32_t roundKeys[60], uint8_t out[16])
{
    EncryptBlock<14>(in, roundKeys, out);
}

void AESInvertKey128(uint32_t roundKeys[44]) { InvertKey<10>(roundKeys); }
void AESInvertKey256(uint32_t roundKeys[60]) { InvertKey<14>(roundKeys); }

void AESDecryptBlock128(const uint8_t in[16], const uint32_t invertedKeys[44], uint8_t out[16])
{
    DecryptBlock<10>(in, invertedKeys, out);
}
void AESDecryptBlock256(const uint8_t in[16], const uint32_t invertedKeys[60], uint8_t out[16])
{
    DecryptBlock<14>(in, invertedKeys, out);
}

bool AESEncryptStream128(LStream& source, const uint32_t roundKeys[44], LStream& target)
{
    // The lambda captures only the key pointer, and TransformStream calls it once per 16-byte
    // block.
    return TransformStream(
        source, target, [roundKeys](const uint8_t* in, uint8_t* out) { AESEncryptBlock128(in, roundKeys, out); });
}
bool AESEncryptStream256(LStream& source, const uint32_t roundKeys[60], LStream& target)
{
    return TransformStream(
        source, target, [roundKeys](const uint8_t* in, uint8_t* out) { AESEncryptBlock256(in, roundKeys, out); });
}
bool AESDecryptStream128(LStream& source, const uint32_t invertedKeys[44], LStream& target)
{
    return TransformStream(
        source, target, [invertedKeys](const uint8_t* in, uint8_t* out) { AESDecryptBlock128(in, invertedKeys, out); });
}
bool AESDecryptStream256(LStream& source, const uint32_t invertedKeys[60], LStream& target)
{
    return TransformStream(
        source, target, [invertedKeys](const uint8_t* in, uint8_t* out) { AESDecryptBlock256(in, invertedKeys, out); });
}

bool AESEncryptStream128(LStream& source, const uint8_t key[16], LStream& target)
{
    return WithSchedule<44>(
        key, AESExpandKey128, [&](const uint32_t* rk) { return AESEncryptStream128(source, rk, target); });
}
bool AESEncryptStream256(LStream& source, const uint8_t key[32], LStream& target)
{
    return WithSchedule<60>(
        key, AESExpandKey256, [&](const uint32_t* rk) { return AESEncryptStream256(source, rk, target); });
}
bool AESDecryptStream128(LStream& source, const uint8_t key[16], LStream& target)
{
    // Decryption inverts the fresh schedule in place before the pass, so the wiped buffer is the
    // inverted one.
    return WithSchedule<44>(key, AESExpandKey128, [&](uint32_t* rk) {
        AESInvertKey128(rk);
        return AESDecryptStream128(source, rk, target);
    });
}
bool AESDecryptStream256(LStream& source, const uint8_t key[32], LStream& target)
{
    return WithSchedule<60>(key, AESExpandKey256, [&](uint32_t* rk) {
        AESInvertKey256(rk);
        return AESDecryptStream256(source, rk, target);
    });
}
