// SHA-1 and HMAC-SHA1 against libcrypto. The library's own SHA-1
// (SHA1Init, SHA1Update, SHA1Final) is fed the message in pieces whose
// lengths come from the input, and its HMAC-SHA1 (HmacSha1, and
// GenerateHmacSha1 over it) takes a key and a digest length from the input;
// libcrypto's EVP SHA-1 and HMAC over the same bytes must give the same
// digests, and the provider's SHA-1 (GenerateSHA1) the same digest in
// upper-case hexadecimal. Byte 0: the key's length; byte 1: the digest
// length asked for (-8 to 27); byte 2: the piece seed; the key; the message.
#include "lib/system/hashes/Digest.h"
#include "lib/system/hashes/Sha1.h"
#include "tests/fuzz/fuzz_support.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <string>

namespace {

std::string Hex(const uint8_t* bytes, size_t size)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 15]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Reader in(data, size);
    const size_t keyLength = in.Byte();
    const int digestLength = static_cast<int>(in.Byte() % 36) - 8;
    unsigned seed = in.Byte();
    const std::string key = in.Bytes(keyLength);
    const std::string message = in.Rest();

    uint8_t expected[EVP_MAX_MD_SIZE];
    unsigned expectedLength = 0;
    FUZZ_CHECK(EVP_Digest(message.data(), message.size(), expected, &expectedLength, EVP_sha1(), nullptr) == 1);
    FUZZ_CHECK(expectedLength == kSha1DigestSize);

    // Pieces of 0 to 130 bytes, so that block edges fall everywhere.
    SHA1_CTX context;
    SHA1Init(&context);
    for (size_t at = 0; at < message.size();) {
        seed = seed * 1103515245u + 12345u;
        const size_t piece = std::min<size_t>((seed >> 16) % 131, message.size() - at);
        SHA1Update(&context, message.data() + at, piece);
        at += piece;
    }
    SHA1Update(&context, nullptr, 0);
    uint8_t digest[kSha1DigestSize];
    SHA1Final(digest, &context);
    FUZZ_CHECK(std::memcmp(digest, expected, kSha1DigestSize) == 0);
    // Final wipes the context.
    for (const uint8_t b : context.buffer)
        FUZZ_CHECK(b == 0);
    FUZZ_CHECK(context.count[0] == 0 && context.count[1] == 0);

    FUZZ_CHECK(static_cast<const std::string&>(GenerateSHA1(message.data(), message.size())) ==
               Hex(expected, kSha1DigestSize));

    uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned macLength = 0;
    FUZZ_CHECK(HMAC(EVP_sha1(),
                    key.data(),
                    static_cast<int>(key.size()),
                    reinterpret_cast<const uint8_t*>(message.data()),
                    message.size(),
                    mac,
                    &macLength) != nullptr);
    FUZZ_CHECK(macLength == kSha1DigestSize);
    uint8_t ours[32];
    std::memset(ours, 0xA5, sizeof ours);
    HmacSha1(key.data(), key.size(), message.data(), message.size(), ours, digestLength);
    const size_t written = digestLength <= 0 ? 0 : std::min<size_t>(static_cast<size_t>(digestLength), kSha1DigestSize);
    FUZZ_CHECK(std::memcmp(ours, mac, written) == 0);
    for (size_t i = written; i < sizeof ours; ++i)
        FUZZ_CHECK(ours[i] == 0xA5);

    const LStringA whole = GenerateHmacSha1(LStringA(key, static_cast<int>(key.size())),
                                            LStringA(message, static_cast<int>(message.size())));
    FUZZ_CHECK(whole.size() == kSha1DigestSize && std::memcmp(whole.data(), mac, kSha1DigestSize) == 0);
    return 0;
}
