// The library's SHA-1, HMAC-SHA1 and 32-bit checksum beside libcrypto and
// zlib. Run once with OPENSSL_ia32cap=":~0x20000000" in the environment to
// compare with libcrypto's software SHA-1 (the processor's SHA instructions
// masked), once without it for libcrypto's default path. Each pair runs in
// interleaved rounds (rounds.h); the report ends with their time ratios.
#include "bench/rounds.h"
#include "lib/system/hashes/Checksum.h"
#include "lib/system/hashes/ChecksumInternal.h"
#include "lib/system/hashes/Sha1.h"

#include <benchmark/benchmark.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::vector<uint8_t>& Buffer(size_t size)
{
    // One buffer is shared by all benchmarks, and a request of another size refills it from seed
    // 7. Each benchmark fetches it at its own start and must not keep the reference across a call
    // with another size. The 64-byte buffer equals the first 64 bytes of the 1 MiB one.
    static std::vector<uint8_t> buffer;
    if (buffer.size() != size) {
        std::mt19937 random(7);
        buffer.resize(size);
        for (uint8_t& b : buffer)
            b = static_cast<uint8_t>(random());
    }
    return buffer;
}

constexpr size_t kMiB = 1 << 20;

void Sha1Own(benchmark::State& state)
{
    const std::vector<uint8_t>& data = Buffer(kMiB);
    uint8_t digest[kSha1DigestSize];
    for (auto _ : state) {
        // A fresh context each iteration, so every timed digest covers init, the whole MiB and
        // final, as SHA1 does in its one call.
        SHA1_CTX context;
        SHA1Init(&context);
        SHA1Update(&context, data.data(), data.size());
        SHA1Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void Sha1Libcrypto(benchmark::State& state)
{
    const std::vector<uint8_t>& data = Buffer(kMiB);
    uint8_t digest[SHA_DIGEST_LENGTH];
    for (auto _ : state) {
        SHA1(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

// Twenty bytes is SHA-1's digest length and under its 64-byte block, so HMAC uses the key as it
// is, without hashing it first.
const uint8_t kKey[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

void HmacOwn(benchmark::State& state)
{
    // 64 bytes measure the cost per call, so no byte count is set and the report gives time per
    // call.
    const std::vector<uint8_t>& data = Buffer(64);
    uint8_t digest[20];
    for (auto _ : state) {
        HmacSha1(kKey, sizeof kKey, data.data(), data.size(), digest, sizeof digest);
        benchmark::DoNotOptimize(digest);
    }
}

void HmacLibcrypto(benchmark::State& state)
{
    const std::vector<uint8_t>& data = Buffer(64);
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    for (auto _ : state) {
        HMAC(EVP_sha1(), kKey, sizeof kKey, data.data(), data.size(), digest, &length);
        benchmark::DoNotOptimize(digest);
    }
}

void ChecksumOwn(benchmark::State& state)
{
    const std::vector<uint8_t>& data = Buffer(kMiB);
    // Starts from 0, as zlib's crc32 does below.
    for (auto _ : state)
        benchmark::DoNotOptimize(UpdateCRC32(data.data(), data.size(), 0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

// One update function of the checksum (the portable code or a vector form).
void ChecksumForm(benchmark::State& state, checksum::UpdateFunction update)
{
    const std::vector<uint8_t>& data = Buffer(kMiB);
    for (auto _ : state)
        benchmark::DoNotOptimize(update(data.data(), data.size(), 0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void ChecksumZlib(benchmark::State& state)
{
    const std::vector<uint8_t>& data = Buffer(kMiB);
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The checksum also through each of its update functions the processor
    // runs; ChecksumOwn is the one UpdateCRC32 picks.
    std::vector<std::pair<std::string, checksum::UpdateFunction>> forms = {{"portable", checksum::PortableUpdate}};
    for (const auto& [name, update] : checksum::VectorUpdatesPresent())
        forms.emplace_back(name, update);
    std::vector<std::pair<std::string, std::function<void(benchmark::State&)>>> benches = {
        {"Sha1Own", Sha1Own},
        {"Sha1Libcrypto", Sha1Libcrypto},
        {"HmacOwn", HmacOwn},
        {"HmacLibcrypto", HmacLibcrypto},
        {"ChecksumOwn", ChecksumOwn},
        {"ChecksumZlib", ChecksumZlib}};
    for (auto& form : forms) {
        // Spaces become underscores in place, so the registered name and the name PrintRatio looks
        // up below both read "Checksum_" followed by the same word.
        std::replace(form.first.begin(), form.first.end(), ' ', '_');
        benches.emplace_back("Checksum_" + form.first,
                             [update = form.second](benchmark::State& state) { ChecksumForm(state, update); });
    }
    // Registered through the rounds helper instead of BENCHMARK, with times in microseconds.
    benchrounds::RegisterRounds(benches, benchmark::kMicrosecond);
    benchrounds::RoundReporter reporter;
    // The reporter keeps each run's times, so the ratios can only be printed after this returns.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nCPU time ratios (below 1 means the library is faster):\n");
    reporter.PrintRatio("SHA-1 1 MiB own/libcrypto", "Sha1Own", "Sha1Libcrypto");
    reporter.PrintRatio("HMAC-SHA1 64 bytes own/libcrypto", "HmacOwn", "HmacLibcrypto");
    reporter.PrintRatio("checksum 1 MiB own/zlib crc32", "ChecksumOwn", "ChecksumZlib");
    for (const auto& form : forms)
        reporter.PrintRatio("checksum 1 MiB " + form.first + "/zlib crc32", "Checksum_" + form.first, "ChecksumZlib");
    benchmark::Shutdown();
    return 0;
}
