/*
 * Tests the DES primitives: a key schedule with a round function over two 32-bit halves, and CBC
 * contexts for single DES, DESX and triple DES that carry the chaining vector from one Process
 * call to the next. The helpers rebuild ECB from these parts. TripleECB restarts a zero-vector
 * chain before each 8-byte block, and SingleECB packs the bytes big-endian into the halves. The
 * cases cover known answers, ignored parity bits, chaining across calls, DESResetIV, refused
 * lengths and the DESX whitening.
 */
#include "lib/system/ciphers/DESCore.h"

#include "tests/lib/system/ciphers/cipher_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ciphertest::Bytes;
using ciphertest::Hex;

// Each block on its own (the chain restarted before every block): ECB.
std::vector<uint8_t> TripleECB(const std::vector<uint8_t>& key24, const std::vector<uint8_t>& in, int direction)
{
    TripleDESCBCContext context;
    // With a zero vector the XOR before each block changes nothing, so one-block CBC equals ECB.
    const uint8_t zero[8] = {};
    TripleDESCBCInit(&context, key24.data(), zero, direction);
    std::vector<uint8_t> out(in.size());
    for (size_t at = 0; at < in.size(); at += 8) {
        DESResetIV(&context);
        // Process returns 0 on success, so a nonzero result for any block fails the test.
        EXPECT_EQ(TripleDESCBCProcess(&context, out.data() + at, in.data() + at, 8), 0);
    }
    return out;
}

std::vector<uint8_t> SingleECB(const std::vector<uint8_t>& key, const std::vector<uint8_t>& in, int direction)
{
    uint32_t keys[32];
    DESKeySchedule(keys, key.data(), direction);
    std::vector<uint8_t> out(in.size());
    for (size_t at = 0; at < in.size(); at += 8) {
        uint32_t block[2] = {};
        // Big-endian packing: byte 0 lands in the top 8 bits of block[0], and bytes 4 to 7 fill
        // block[1] the same way.
        for (int i = 0; i < 4; ++i) {
            block[0] = block[0] << 8 | in[at + i];
            block[1] = block[1] << 8 | in[at + 4 + i];
        }
        DESBlockRounds(block, keys);
        for (int i = 0; i < 4; ++i) {
            // Unpacked in the same order, top byte first.
            out[at + i] = static_cast<uint8_t>(block[0] >> (24 - 8 * i));
            out[at + 4 + i] = static_cast<uint8_t>(block[1] >> (24 - 8 * i));
        }
    }
    return out;
}

// The characters of a C string as bytes, without the terminator.
std::vector<uint8_t> Text(const char* text) { return Bytes(text, std::strlen(text)); }

TEST(DESCoreTest, KnownAnswers)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> key;  // 8 bytes: single DES; 24: triple DES
        std::vector<uint8_t> plain;
        std::string cipher;
    };
    const Case cases[] = {
        {"FIPS 46-3", Bytes("133457799BBCDFF1"), Bytes("0123456789ABCDEF"), "85E813540F0AB405"},
        {"FIPS 81 ECB",
         Bytes("0123456789ABCDEF"),
         Text("Now is the time for all "),
         "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53"},
        {"SP 800-67",
         Bytes("0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123"),
         Text("The qufck brown fox jump"),
         "A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900"},
        {"three equal keys are single DES",
         Bytes("133457799BBCDFF1 133457799BBCDFF1 133457799BBCDFF1"),
         Bytes("0123456789ABCDEF"),
         "85E813540F0AB405"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A 24-byte key selects triple DES; any other length uses single DES.
        const bool triple = c.key.size() == 24;
        const std::vector<uint8_t> cipher =
            triple ? TripleECB(c.key, c.plain, kDESEncrypt) : SingleECB(c.key, c.plain, kDESEncrypt);
        EXPECT_EQ(Hex(cipher), c.cipher);
        // The inverse ciphers invert every row.
        const std::vector<uint8_t> plain =
            triple ? TripleECB(c.key, cipher, kDESDecrypt) : SingleECB(c.key, cipher, kDESDecrypt);
        EXPECT_EQ(Hex(plain), Hex(c.plain));
    }
}

TEST(DESCoreTest, ParityBitsAreIgnored)
{
    // Flipping bit 0 of every key byte names the same key.
    const std::vector<uint8_t> key = Bytes("133457799BBCDFF1");
    std::vector<uint8_t> flipped = key;
    for (uint8_t& b : flipped)
        b ^= 1;
    // The flipped key still gives the unflipped key's known answer.
    EXPECT_EQ(Hex(SingleECB(flipped, Bytes("0123456789ABCDEF"), kDESEncrypt)), "85E813540F0AB405");
}

TEST(DESCoreTest, CBCMatchesTheFips81Example)
{
    DESCBCContext context;
    const std::vector<uint8_t> key = Bytes("0123456789ABCDEF");
    const std::vector<uint8_t> iv = Bytes("1234567890ABCDEF");
    const std::vector<uint8_t> plain = Text("Now is the time for all ");
    DESCBCInit(&context, key.data(), iv.data(), kDESEncrypt);
    std::vector<uint8_t> buffer = plain;
    // In place.
    EXPECT_EQ(DESCBCProcess(&context, buffer.data(), buffer.data(), buffer.size()), 0);
    EXPECT_EQ(Hex(buffer), "E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6");
    // Initialising again with the same vector restarts the chain for decryption.
    DESCBCInit(&context, key.data(), iv.data(), kDESDecrypt);
    EXPECT_EQ(DESCBCProcess(&context, buffer.data(), buffer.data(), buffer.size()), 0);
    EXPECT_EQ(Hex(buffer), Hex(plain));
    CipherWipe(&context, sizeof context);
    // After the wipe, a sampled word of the key schedule reads zero.
    EXPECT_EQ(context.keys[5], 0u);
}

TEST(DESCoreTest, CBCChaining)
{
    const std::vector<uint8_t> key = Bytes("0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123");
    const std::vector<uint8_t> iv = Bytes("F0E1D2C3B4A59687");
    const std::vector<uint8_t> plain = Text("sixteen bytes!!!");
    TripleDESCBCContext context;

    // Two blocks in one call.
    TripleDESCBCInit(&context, key.data(), iv.data(), kDESEncrypt);
    std::vector<uint8_t> together(16);
    // The length is a byte count, so 16 means two blocks.
    ASSERT_EQ(TripleDESCBCProcess(&context, together.data(), plain.data(), 16), 0);
    // Two calls: the vector carries over.
    TripleDESCBCInit(&context, key.data(), iv.data(), kDESEncrypt);
    std::vector<uint8_t> apart(16);
    // The vector left by the first call chains into the second, so two 8-byte calls match one
    // 16-byte call.
    TripleDESCBCProcess(&context, apart.data(), plain.data(), 8);
    TripleDESCBCProcess(&context, apart.data() + 8, plain.data() + 8, 8);
    EXPECT_EQ(Hex(apart), Hex(together));
    // By hand: each block XORed with the previous output, then ECB.
    std::vector<uint8_t> first(plain.begin(), plain.begin() + 8);
    for (int i = 0; i < 8; ++i)
        first[i] ^= iv[i];
    // One block through TripleECB after XORing in the vector by hand gives the first CBC output.
    std::vector<uint8_t> c1 = TripleECB(key, first, kDESEncrypt);
    std::vector<uint8_t> second(plain.begin() + 8, plain.end());
    for (int i = 0; i < 8; ++i)
        second[i] ^= c1[i];
    std::vector<uint8_t> c2 = TripleECB(key, second, kDESEncrypt);
    EXPECT_EQ(Hex(together), Hex(c1) + Hex(c2));

    // DESResetIV restarts the chain: the same block gives the first output.
    TripleDESCBCInit(&context, key.data(), iv.data(), kDESEncrypt);
    std::vector<uint8_t> again(8);
    TripleDESCBCProcess(&context, again.data(), plain.data(), 8);
    // The second block moves the chain on and overwrites again; after the reset the first block
    // gives c1 once more.
    TripleDESCBCProcess(&context, again.data(), plain.data() + 8, 8);
    DESResetIV(&context);
    TripleDESCBCProcess(&context, again.data(), plain.data(), 8);
    EXPECT_EQ(Hex(again), Hex(c1));

    // Decryption in place over both blocks.
    TripleDESCBCInit(&context, key.data(), iv.data(), kDESDecrypt);
    ASSERT_EQ(TripleDESCBCProcess(&context, together.data(), together.data(), 16), 0);
    EXPECT_EQ(Hex(together), Hex(plain));
}

TEST(DESCoreTest, LengthsThatAreNoBlocks)
{
    const std::vector<uint8_t> key(24, 0x5A);
    const uint8_t iv[8] = {};
    uint8_t in[16] = {};
    uint8_t out[16];
    DESCBCContext single;
    DESXCBCContext whitened;
    TripleDESCBCContext triple;
    DESCBCInit(&single, key.data(), iv, kDESEncrypt);
    DESXCBCInit(&whitened, key.data(), iv, kDESEncrypt);
    TripleDESCBCInit(&triple, key.data(), iv, kDESEncrypt);
    for (size_t length : {size_t{12}, size_t{1}, size_t{7}, size_t{0}}) {
        std::memset(out, 0xEE, sizeof out);
        // Lengths 12, 1 and 7 are not multiples of 8 and return 1; a length of 0 returns 0.
        const int expected = length == 0 ? 0 : 1;
        EXPECT_EQ(DESCBCProcess(&single, out, in, length), expected);
        EXPECT_EQ(DESXCBCProcess(&whitened, out, in, length), expected);
        EXPECT_EQ(TripleDESCBCProcess(&triple, out, in, length), expected);
        // Thirty-two E characters are the 16 untouched 0xEE bytes in hex, so neither a refused
        // call nor a zero length writes any output.
        EXPECT_EQ(Hex(out, 16), std::string(32, 'E')) << length;
    }
}

TEST(DESCoreTest, DESXWhitensAroundDES)
{
    // C = outW ^ E_K(P ^ inW ^ previous C).
    const std::vector<uint8_t> key = Bytes("0123456789ABCDEF 1122334455667788 A1B2C3D4E5F60718");
    const std::vector<uint8_t> iv = Bytes("0001020304050607");
    const std::vector<uint8_t> plain = Bytes("4E6F772069732074");
    DESXCBCContext context;
    DESXCBCInit(&context, key.data(), iv.data(), kDESEncrypt);
    std::vector<uint8_t> cipher(8);
    DESXCBCProcess(&context, cipher.data(), plain.data(), 8);
    std::vector<uint8_t> x(8);
    for (int i = 0; i < 8; ++i)
        x[i] = plain[i] ^ key[8 + i] ^ iv[i];
    std::vector<uint8_t> y = SingleECB(std::vector<uint8_t>(key.begin(), key.begin() + 8), x, kDESEncrypt);
    for (int i = 0; i < 8; ++i)
        y[i] ^= key[16 + i];
    EXPECT_EQ(Hex(cipher), Hex(y));
    DESXCBCInit(&context, key.data(), iv.data(), kDESDecrypt);
    // A fresh decrypting context with the same vector restores the plaintext in place.
    DESXCBCProcess(&context, cipher.data(), cipher.data(), 8);
    EXPECT_EQ(Hex(cipher), Hex(plain));
}

}  // namespace
