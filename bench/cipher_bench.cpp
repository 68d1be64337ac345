// The block cipher cores beside libcrypto's, over 1 MiB buffers. Run once
// with OPENSSL_ia32cap="~0x200000200000000" in the environment to compare
// with libcrypto's table-driven AES (its AES instructions masked), and once
// without it for its default AES path.
#include "lib/system/ciphers/AESCore.h"
#include "lib/system/ciphers/DESCore.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Equals 1,048,576 bytes, a whole number of 8-byte DES blocks and of 16-byte AES blocks, so every
// loop below covers the buffer with no partial block.
constexpr size_t kSize = 1 << 20;

std::vector<uint8_t> RandomBytes(size_t n)
{
    // A fixed seed gives the same bytes on every run; since each call restarts from 42, kIv equals
    // the first 8 bytes of kKey and every input buffer starts with kKey's bytes.
    std::mt19937 random(42);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// Of these 32 bytes, libcrypto's 3DES reads the first 24 and AES-128 the first 16.
const std::vector<uint8_t> kKey = RandomBytes(32);
const std::vector<uint8_t> kIv = RandomBytes(8);

void Ours3DES(benchmark::State& state, int direction)
{
    std::vector<uint8_t> in = RandomBytes(kSize);
    std::vector<uint8_t> out(kSize);
    TripleDESCBCContext context;
    TripleDESCBCInit(&context, kKey.data(), kIv.data(), direction);
    for (auto _ : state) {
        TripleDESCBCProcess(&context, out.data(), in.data(), kSize);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void OursAES128(benchmark::State& state, bool encrypt)
{
    std::vector<uint8_t> in = RandomBytes(kSize);
    std::vector<uint8_t> out(kSize);
    // Eleven 4-word round keys: the key itself plus one for each of AES-128's ten rounds.
    uint32_t rk[44];
    AESExpandKey128(kKey.data(), rk);
    // Rewrites the expanded schedule in place for AESDecryptBlock128, so it has to come after
    // AESExpandKey128.
    if (!encrypt)
        AESInvertKey128(rk);
    for (auto _ : state) {
        for (size_t at = 0; at < kSize; at += 16) {
            if (encrypt)
                AESEncryptBlock128(in.data() + at, rk, out.data() + at);
            else
                AESDecryptBlock128(in.data() + at, rk, out.data() + at);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void Libcrypto(benchmark::State& state, const EVP_CIPHER* cipher, bool encrypt, const uint8_t* iv)
{
    std::vector<uint8_t> in = RandomBytes(kSize);
    std::vector<uint8_t> out(kSize + 32);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // Set up once, outside the loop, so libcrypto's context carries the CBC chaining value from
    // one iteration's update into the next instead of going back to kIv.
    EVP_CipherInit_ex(context, cipher, nullptr, kKey.data(), iv, encrypt ? 1 : 0);
    // With padding off, decryption does not hold back the last block for EVP_CipherFinal_ex, which
    // is never called, so each update writes all kSize bytes.
    EVP_CIPHER_CTX_set_padding(context, 0);
    for (auto _ : state) {
        int n = 0;
        EVP_CipherUpdate(context, out.data(), &n, in.data(), static_cast<int>(kSize));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(context);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_TripleDESCBC_Encrypt_Ours(benchmark::State& s) { Ours3DES(s, kDESEncrypt); }
void BM_TripleDESCBC_Encrypt_Libcrypto(benchmark::State& s) { Libcrypto(s, EVP_des_ede3_cbc(), true, kIv.data()); }
void BM_TripleDESCBC_Decrypt_Ours(benchmark::State& s) { Ours3DES(s, kDESDecrypt); }
void BM_TripleDESCBC_Decrypt_Libcrypto(benchmark::State& s) { Libcrypto(s, EVP_des_ede3_cbc(), false, kIv.data()); }
void BM_AES128_Encrypt_Ours(benchmark::State& s) { OursAES128(s, true); }
// AES runs in ECB with no IV because OursAES128 transforms each 16-byte block on its own, with no
// chaining.
void BM_AES128_Encrypt_Libcrypto(benchmark::State& s) { Libcrypto(s, EVP_aes_128_ecb(), true, nullptr); }
void BM_AES128_Decrypt_Ours(benchmark::State& s) { OursAES128(s, false); }
void BM_AES128_Decrypt_Libcrypto(benchmark::State& s) { Libcrypto(s, EVP_aes_128_ecb(), false, nullptr); }

BENCHMARK(BM_TripleDESCBC_Encrypt_Ours);
BENCHMARK(BM_TripleDESCBC_Encrypt_Libcrypto);
BENCHMARK(BM_TripleDESCBC_Decrypt_Ours);
BENCHMARK(BM_TripleDESCBC_Decrypt_Libcrypto);
BENCHMARK(BM_AES128_Encrypt_Ours);
BENCHMARK(BM_AES128_Encrypt_Libcrypto);
BENCHMARK(BM_AES128_Decrypt_Ours);
BENCHMARK(BM_AES128_Decrypt_Libcrypto);

}  // namespace

BENCHMARK_MAIN();
