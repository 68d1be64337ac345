// The AES block cipher (FIPS-197) with 128- and 256-bit keys, table-driven,
// one block at a time and in ECB mode over streams.
//
// Round keys are 44 (AES-128) or 60 (AES-256) words in the key-expansion
// order, each holding 4 key-schedule bytes in memory order (little-endian
// words). Decryption uses the equivalent inverse cipher: invert the expanded
// keys first. Table-driven AES is open to cache-timing attacks; it stays
// because the library's cipher texts are made with it. Round keys are key
// material: wipe them with CipherWipe (DESCore.h) once done.
#pragma once

#include <cstdint>

class LStream;

constexpr int kAES128RoundKeyWords = 44;
constexpr int kAES256RoundKeyWords = 60;

void AESExpandKey128(const uint8_t key[16], uint32_t roundKeys[44]);
void AESExpandKey256(const uint8_t key[32], uint32_t roundKeys[60]);

void AESEncryptBlock128(const uint8_t in[16], const uint32_t roundKeys[44], uint8_t out[16]);
void AESEncryptBlock256(const uint8_t in[16], const uint32_t roundKeys[60], uint8_t out[16]);

// InvMixColumns on the round keys of rounds 1 to 9 (13), in place.
void AESInvertKey128(uint32_t roundKeys[44]);
void AESInvertKey256(uint32_t roundKeys[60]);

// One block with inverted round keys; in and out may be the same block.
void AESDecryptBlock128(const uint8_t in[16], const uint32_t invertedKeys[44], uint8_t out[16]);
void AESDecryptBlock256(const uint8_t in[16], const uint32_t invertedKeys[60], uint8_t out[16]);

// ECB over streams: the source's size, as a signed 32-bit count r, must be
// above 0 (else false); while r >= 16, 16 bytes are read from the source at
// its position (fewer gives false), transformed and written to the target at
// its position (fewer written gives false), and r drops by 16. A tail of
// fewer than 16 bytes is ignored: true. Callers position both streams first.
bool AESEncryptStream128(LStream& source, const uint32_t roundKeys[44], LStream& target);
bool AESEncryptStream256(LStream& source, const uint32_t roundKeys[60], LStream& target);
bool AESDecryptStream128(LStream& source, const uint32_t invertedKeys[44], LStream& target);
bool AESDecryptStream256(LStream& source, const uint32_t invertedKeys[60], LStream& target);

// The same from the key itself: expanded (and inverted for decryption) in a
// schedule that is wiped afterwards.
bool AESEncryptStream128(LStream& source, const uint8_t key[16], LStream& target);
bool AESEncryptStream256(LStream& source, const uint8_t key[32], LStream& target);
bool AESDecryptStream128(LStream& source, const uint8_t key[16], LStream& target);
bool AESDecryptStream256(LStream& source, const uint8_t key[32], LStream& target);
