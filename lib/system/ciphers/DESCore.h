// The DES block cipher (FIPS 46-3), table-driven, with CBC contexts for
// single DES, DESX and triple DES (EDE3).
//
// These ciphers are obsolete; they stay because the library's cipher texts
// are made with them. Use them for nothing new.
//
// Blocks are handled as two 32-bit words taken big-endian from the 8 block
// bytes. Keys are 8 bytes; the parity bit of each key byte is ignored. The
// direction is kDESEncrypt (1) or kDESDecrypt (0) everywhere. Contexts hold
// round keys: wipe them with CipherWipe once done.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kDESEncrypt = 1;
constexpr int kDESDecrypt = 0;

struct DESCBCContext {
    uint32_t keys[32];
    uint32_t vector[2];
    uint32_t savedVector[2];
    int direction;
};

struct DESXCBCContext {
    uint32_t keys[32];
    uint32_t vector[2];
    uint32_t inputWhitening[2];
    uint32_t outputWhitening[2];
    uint32_t savedVector[2];
    int direction;
};

struct TripleDESCBCContext {
    uint32_t keys[3][32];
    uint32_t vector[2];
    uint32_t savedVector[2];
    int direction;
};

// Sets size bytes at p to zero in a way the compiler keeps.
void CipherWipe(void* p, size_t size);

// The key schedule: PC-1, the 16 cumulative rotations, PC-2, then
// DESPackSubkeys. For decryption the 16 round-key pairs come in reverse.
void DESKeySchedule(uint32_t cooked[32], const uint8_t key[8], int direction);
// Rearranges the 16 raw 48-bit round keys (two words each: the 24 bits of
// C and of D after PC-2) into the word pairs DESBlockRounds takes, reversing
// their order for decryption.
void DESPackSubkeys(const uint32_t raw[32], uint32_t cooked[32], int direction);
// Initial permutation, 16 rounds, final permutation, in place.
void DESBlockRounds(uint32_t block[2], const uint32_t cooked[32]);

// Key schedule; the current and the saved vector from the vector bytes.
void DESCBCInit(DESCBCContext* context, const uint8_t key[8], const uint8_t vector[8], int direction);
// The DES key from bytes 0-7, the input whitening from 8-15, the output
// whitening from 16-23.
void DESXCBCInit(DESXCBCContext* context, const uint8_t key[24], const uint8_t vector[8], int direction);
// Encryption E_K3(D_K2(E_K1(x))) with K1, K2, K3 the bytes 0-7, 8-15, 16-23;
// decryption D_K1(E_K2(D_K3(x))).
void TripleDESCBCInit(TripleDESCBCContext* context, const uint8_t key[24], const uint8_t vector[8], int direction);

// CBC over length bytes: 0 for a length of 0 or a multiple of 8 (each block
// is read before its output is written, so out may be in); 1 for any other
// length, with nothing done. The current vector carries over between calls.
int DESCBCProcess(DESCBCContext* context, uint8_t* out, const uint8_t* in, size_t length);
int DESXCBCProcess(DESXCBCContext* context, uint8_t* out, const uint8_t* in, size_t length);
int TripleDESCBCProcess(TripleDESCBCContext* context, uint8_t* out, const uint8_t* in, size_t length);

// The current vector becomes the saved one: the next processing starts the
// chain again.
void DESResetIV(DESCBCContext* context);
void DESResetIV(DESXCBCContext* context);
void DESResetIV(TripleDESCBCContext* context);
