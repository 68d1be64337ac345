// Printable cipher texts with triple DES (EDE3) in CBC mode.
//
// Obfuscation grade, kept for the texts and files the library already
// writes: the key text itself is the key (K1, K2, K3 = bytes 0-7, 8-15,
// 16-23 of the key buffer; parity bits ignored; a key of at most 8 bytes
// gives single DES and one of 9-16 bytes K3 = 0), the initial vector is K1,
// and nothing checks integrity. Do not use it for new secrets.
//
// A payload is framed (4-byte length, the bytes, zeros to a multiple of 8),
// enciphered and written as text: 5 characters per 32-bit word. Files and
// streams carry the marker "HiHhdlhxAwr" in front of the text. Payloads
// above 2^31 - 20 bytes are refused.
#pragma once

#include "lib/core/lists/LStringList.h"
#include "lib/base/text/LString.h"
#include "lib/system/ciphers/CipherText.h"

#include <cstdint>
#include <string>

class LStream;

class LTripleDESCipher {
public:
    static constexpr size_t kKeyBufferSize = 200;

    // The key is the text up to its NUL, cut to 199 bytes (only bytes 0-23
    // are ever used).
    explicit LTripleDESCipher(const char* key);
    // Wipes the key.
    ~LTripleDESCipher();
    LTripleDESCipher(const LTripleDESCipher&) = delete;
    LTripleDESCipher& operator=(const LTripleDESCipher&) = delete;

    // The text form of the whole text (NULs included); "" stays "".
    LStringA EncryptString(const LStringA& text);
    // The payload, or "" for "" and for any malformed text.
    LStringA DecryptString(const LStringA& text);
    // Rewrites the file as marker and text form, in one step (a temporary
    // file renamed over it; a link's target is replaced). False, with the
    // file untouched, when it is missing, empty, too large or marked
    // already. Failures to read or write it throw, the file left whole.
    bool EncryptFile(const std::u16string& path);
    // Rewrites a marked file with its payload (path in code page 54936).
    // False, with the file untouched, when it is missing, empty, unmarked or
    // does not decipher.
    bool DecryptFile(const char* path);
    // Marker and text form of the source's bytes from its position. A memory
    // target holds exactly them afterwards and stands after the marker; any
    // other target is resized, written from 0 and left at 0. False for an
    // empty source or one already at its end.
    bool EncryptStream(LStream& source, LStream& target);
    // Deciphers the text form from the source's position to its end (no
    // marker: callers place the source after it) and copies the payload to
    // the target at its position. False when it does not decipher.
    bool DecryptStream(LStream& source, LStream& target);
    // The list's text (UTF-16LE with FF FE) enciphered like a stream; false
    // for an empty list.
    bool EncryptStrings(LStringList& list, LStream& target);
    // On success the list is cleared and loaded from the payload.
    bool DecryptStrings(LStream& source, LStringList& list);
    bool DecryptStrings(const LStringA& text, LStringList& list);

private:
    // The text form of the framed and enciphered payload.
    std::string Encipher(const uint8_t* payload, size_t n);
    // The framed plain bytes of a text form; false when malformed.
    bool Decipher(const char* text, size_t length, ciphertext::WipedBytes& plain);

    uint8_t m_key[kKeyBufferSize];
};
