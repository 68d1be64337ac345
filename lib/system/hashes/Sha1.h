// The library's own SHA-1 (FIPS 180-1) and HMAC-SHA1 (RFC 2104, 64-byte
// blocks). Every call keeps its state in the caller's context and its work
// area on its own stack, so any number of threads may hash at once. Neither
// can fail.
#pragma once

#include <cstddef>
#include <cstdint>

// The running state of one digest, fields in this order: the five state
// words, the message length in bits as two words (low word first), and the
// input not yet processed.
struct SHA1_CTX {
    uint32_t state[5];
    uint32_t count[2];
    uint8_t buffer[64];
};

constexpr size_t kSha1DigestSize = 20;

void SHA1Init(SHA1_CTX* context);
// Feeds length bytes; null data with length 0 feeds nothing.
void SHA1Update(SHA1_CTX* context, const void* data, size_t length);
// Pads, writes the 20-byte digest big-endian and wipes the context (state,
// count and buffer set to zero).
void SHA1Final(uint8_t digest[kSha1DigestSize], SHA1_CTX* context);
// Runs the 80 rounds over one 64-byte block.
void SHA1Transform(uint32_t state[5], const uint8_t block[64]);

// HMAC-SHA1 of the message under the key. A key longer than 64 bytes is
// replaced by its SHA-1 digest. The first min(digestLength, 20) bytes of the
// result are written to digest; nothing is written when digestLength <= 0.
// The padded key blocks, a hashed key and the inner digest are wiped before
// the call returns.
void HmacSha1(const void* key, size_t keyLength, const void* message, size_t messageLength, uint8_t* digest,
              int digestLength);
