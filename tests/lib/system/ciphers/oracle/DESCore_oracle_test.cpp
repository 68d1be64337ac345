// Random keys, vectors and lengths through the library's cipher cores and
// through libcrypto's EVP ciphers (single DES and DESX from its legacy
// provider); the outputs must agree byte for byte.
#include "lib/core/streams/Stream.h"
#include "lib/system/ciphers/AESCore.h"
#include "lib/system/ciphers/DESCore.h"
#include "tests/lib/system/ciphers/cipher_test_support.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <random>
#include <string>
#include <vector>

namespace {

using ciphertest::Hex;

// The number of random cases each cipher runs against libcrypto.
constexpr int kRounds = 200;

// The generator is passed by reference, so keys, vectors and texts continue one sequence. With a
// fixed seed every run draws the same cases.
std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// libcrypto's result, no padding; empty on failure.
std::vector<uint8_t> Reference(const EVP_CIPHER* cipher, const std::vector<uint8_t>& key, const uint8_t* iv,
                               const std::vector<uint8_t>& in, bool encrypt)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // The buffer gets room beyond the input. With padding off, the result is as long as the input
    // and is cut to n + tail below.
    std::vector<uint8_t> out(in.size() + 32);
    int n = 0;
    int tail = 0;
    // The && chain stops at the first step that fails, including a null context, and any failure
    // gives an empty result.
    const bool ok = context && EVP_CipherInit_ex(context, cipher, nullptr, key.data(), iv, encrypt ? 1 : 0) == 1 &&
                    EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
                    EVP_CipherUpdate(context, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
                    EVP_CipherFinal_ex(context, out.data() + n, &tail) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!ok)
        return {};
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

class CipherOracleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Single DES and DESX come from the legacy provider. Once any provider is loaded
        // explicitly, libcrypto no longer loads the default one on its own, so it is loaded here
        // for the 3DES and AES cases.
        s_legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        s_default = OSSL_PROVIDER_load(nullptr, "default");
    }
    static void TearDownTestSuite()
    {
        // Only the providers that loaded are unloaded.
        if (s_legacy)
            OSSL_PROVIDER_unload(s_legacy);
        if (s_default)
            OSSL_PROVIDER_unload(s_default);
    }

    // Runs kRounds cases of cipher `name` through ours(key, iv, in, encrypt).
    template <typename Ours>
    void Compare(const char* name, size_t keySize, bool withVector, Ours ours, size_t block)
    {
        EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
        ASSERT_NE(cipher, nullptr) << name << " is not available";
        // A fixed seed, so every run and every cipher sees the same sequence of cases.
        std::mt19937 random(20261216);
        for (int round = 0; round < kRounds; ++round) {
            const std::vector<uint8_t> key = RandomBytes(random, keySize);
            const std::vector<uint8_t> iv = RandomBytes(random, 8);
            // From 0 to 39 blocks, so empty input is among the cases.
            const size_t blocks = random() % 40;
            const std::vector<uint8_t> plain = RandomBytes(random, blocks * block);
            // For ECB the vector is still drawn, which keeps the sequence the same, but libcrypto
            // gets null in its place.
            const std::vector<uint8_t> expected = Reference(cipher, key, withVector ? iv.data() : nullptr, plain, true);
            ASSERT_EQ(expected.size(), plain.size());
            const std::vector<uint8_t> cipherText = ours(key, iv, plain, true);
            // Comparing hex strings makes a failure print readable bytes, with the key, vector and
            // plain text that caused it.
            ASSERT_EQ(Hex(cipherText), Hex(expected))
                << name << " key " << Hex(key) << " iv " << Hex(iv) << " plain " << Hex(plain);
            // Deciphering our own result must give the plain text back, which checks the reverse
            // direction of each core.
            ASSERT_EQ(Hex(ours(key, iv, cipherText, false)), Hex(plain)) << name << " key " << Hex(key);
        }
        EVP_CIPHER_free(cipher);
    }

    static OSSL_PROVIDER* s_legacy;
    static OSSL_PROVIDER* s_default;
};

OSSL_PROVIDER* CipherOracleTest::s_legacy = nullptr;
OSSL_PROVIDER* CipherOracleTest::s_default = nullptr;

using Buffer = std::vector<uint8_t>;

TEST_F(CipherOracleTest, TripleDESCBC)
{
    Compare(
        "DES-EDE3-CBC",
        24,
        true,
        [](const Buffer& key, const Buffer& iv, const Buffer& in, bool encrypt) {
            TripleDESCBCContext context;
            TripleDESCBCInit(&context, key.data(), iv.data(), encrypt ? kDESEncrypt : kDESDecrypt);
            Buffer out(in.size());
            // The same context carries the CBC chain across all blocks of one call, and a result
            // of 0 means success.
            EXPECT_EQ(TripleDESCBCProcess(&context, out.data(), in.data(), in.size()), 0);
            return out;
        },
        8);
}

TEST_F(CipherOracleTest, SingleDESCBC)
{
    // The ASSERT ends the test here when the legacy provider is missing.
    ASSERT_NE(s_legacy, nullptr) << "libcrypto's legacy provider is missing";
    Compare(
        "DES-CBC",
        8,
        true,
        [](const Buffer& key, const Buffer& iv, const Buffer& in, bool encrypt) {
            DESCBCContext context;
            DESCBCInit(&context, key.data(), iv.data(), encrypt ? kDESEncrypt : kDESDecrypt);
            Buffer out(in.size());
            EXPECT_EQ(DESCBCProcess(&context, out.data(), in.data(), in.size()), 0);
            return out;
        },
        8);
}

TEST_F(CipherOracleTest, DESXCBC)
{
    ASSERT_NE(s_legacy, nullptr) << "libcrypto's legacy provider is missing";
    Compare(
        "DESX-CBC",
        24,
        true,
        [](const Buffer& key, const Buffer& iv, const Buffer& in, bool encrypt) {
            DESXCBCContext context;
            DESXCBCInit(&context, key.data(), iv.data(), encrypt ? kDESEncrypt : kDESDecrypt);
            Buffer out(in.size());
            EXPECT_EQ(DESXCBCProcess(&context, out.data(), in.data(), in.size()), 0);
            return out;
        },
        8);
}

// AES ECB through the stream functions.
template <bool Wide>
Buffer OurAES(const Buffer& key, const Buffer&, const Buffer& in, bool encrypt)
{
    LMemoryStream source;
    if (!in.empty())
        source.Write(in.data(), static_cast<uint32_t>(in.size()));
    source.SetPosition(0);
    LMemoryStream target;
    // The vector is ignored because ECB has none, and the template flag picks the 256-bit or
    // 128-bit functions at compile time.
    const bool ok = Wide ? (encrypt ? AESEncryptStream256(source, key.data(), target)
                                    : AESDecryptStream256(source, key.data(), target))
                         : (encrypt ? AESEncryptStream128(source, key.data(), target)
                                    : AESDecryptStream128(source, key.data(), target));
    // The stream functions refuse empty input. The empty output then matches libcrypto's empty
    // result for zero blocks.
    EXPECT_EQ(ok, !in.empty());
    return Buffer(target.GetMemory(), target.GetMemory() + target.GetSize());
}

TEST_F(CipherOracleTest, AES128ECB) { Compare("AES-128-ECB", 16, false, OurAES<false>, 16); }

TEST_F(CipherOracleTest, AES256ECB) { Compare("AES-256-ECB", 32, false, OurAES<true>, 16); }

}  // namespace
