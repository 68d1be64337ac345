// Printable cipher texts with AES-128 or AES-256 in ECB mode.
//
// Obfuscation grade, kept for the texts the library already writes: the key
// text itself is the key (bytes 0-15 or 0-31 of the key buffer, zeros after
// a shorter text), blocks are enciphered one by one (ECB) and nothing checks
// integrity. Do not use it for new secrets.
//
// A payload is framed (4-byte length, the bytes, zeros to a multiple of 16),
// enciphered and written as text: 5 characters per 32-bit word, no marker.
// Payloads above 2^31 - 20 bytes are refused.
#pragma once

#include "lib/base/text/LString.h"
#include "lib/system/ciphers/CipherText.h"

#include <cstdint>

class LStream;
class LMemoryStream;

class LAESCipher {
public:
    static constexpr size_t kKeyBufferSize = 200;

    // The key is the text up to its NUL, cut to 199 bytes; aes256 selects
    // AES-256 over AES-128.
    LAESCipher(const char* key, bool aes256);
    // Wipes the key.
    ~LAESCipher();
    LAESCipher(const LAESCipher&) = delete;
    LAESCipher& operator=(const LAESCipher&) = delete;

    // The text form of the whole text (NULs included); "" gives one block
    // (20 characters). "" when the cipher fails.
    LStringA EncryptString(const LStringA& text);
    // The payload; "" for "" and for any malformed text.
    LStringA DecryptString(const LStringA& text);
    // The text form of the whole source (rewound) in the target, which
    // holds it from 0 and is left at 0. False for an empty source.
    bool EncryptStream(LStream& source, LMemoryStream& target);
    // The payload of the text form that fills the source's memory from its
    // start up to its first zero byte, copied to the target at its position;
    // the target is left at 0. False when it does not decipher.
    bool DecryptStream(LMemoryStream& source, LStream& target);
    // As EncryptStream, with the raw cipher bytes in the target.
    bool EncryptBinaryStream(LStream& source, LMemoryStream& target);
    // The payload of raw cipher bytes (the whole source, rewound); false for
    // a source that is empty, not a whole number of blocks, or does not
    // decipher. The target is left at 0.
    bool DecryptBinaryStream(LStream& source, LStream& target);

private:
    // The framed payload enciphered; false when the block cipher fails.
    bool Encipher(const uint8_t* payload, size_t n, ciphertext::WipedBytes& cipher);
    // The framed plain bytes of cipher bytes; false when malformed.
    bool Decipher(const uint8_t* cipher, size_t size, ciphertext::WipedBytes& plain);
    // The whole source, rewound; false when empty or too large.
    static bool TakeWhole(LStream& source, ciphertext::WipedBytes& payload);
    // Copies the payload of framed plain bytes to the target; position 0.
    static void CopyPayload(const ciphertext::WipedBytes& plain, LStream& target);

    uint8_t m_key[kKeyBufferSize];
    int m_aes256;
};
