/*
 * Wraps the AES stream functions into string and stream ciphers keyed by a text password.
 * Encryption frames the payload with ciphertext::Frame into whole 16-byte blocks and encrypts them
 * through memory-backed LQuoteStreams, optionally encoding the result as text with the AES
 * alphabet. Decryption reverses these steps and takes the payload from 4 bytes into the frame,
 * PayloadLength bytes long. The key buffer is wiped in the destructor.
 */
#include "lib/system/ciphers/AESCipher.h"

#include "lib/core/streams/QuoteStream.h"
#include "lib/core/streams/Stream.h"
#include "lib/system/ciphers/AESCore.h"
#include "lib/system/ciphers/DESCore.h"

#include <algorithm>
#include <cstring>

using ciphertext::WipedBytes;

namespace {

constexpr size_t kBlock = 16;

}  // namespace

// At most kKeyBufferSize - 1 bytes of the key are copied and the rest stays zero, so a short
// password is zero-padded and a longer one is cut.
LAESCipher::LAESCipher(const char* key, bool aes256) : m_aes256(aes256 ? 1 : 0)
{
    std::memset(m_key, 0, sizeof m_key);
    if (key)
        std::memcpy(m_key, key, std::min(std::strlen(key), kKeyBufferSize - 1));
}

LAESCipher::~LAESCipher() { CipherWipe(m_key, sizeof m_key); }

bool LAESCipher::Encipher(const uint8_t* payload, size_t n, WipedBytes& cipher)
{
    // The cipher buffer is sized to the framed plaintext, so the stream encryption fills it block
    // for block.
    if (n > ciphertext::kMaxPayload)
        return false;
    WipedBytes plain;
    ciphertext::Frame(payload, n, kBlock, plain);
    cipher.Assign(plain.size());
    LQuoteStream source(plain.data(), plain.size(), false);
    LQuoteStream target(cipher.data(), cipher.size(), false);
    return m_aes256 ? AESEncryptStream256(source, m_key, target) : AESEncryptStream128(source, m_key, target);
}

bool LAESCipher::Decipher(const uint8_t* cipher, size_t size, WipedBytes& plain)
{
    // The ciphertext must be a nonzero whole number of blocks, such as 48 bytes for three blocks,
    // and the decrypted frame must report a payload length above 0.
    if (size == 0 || size % kBlock != 0)
        return false;
    plain.Assign(size);
    LQuoteStream source(const_cast<uint8_t*>(cipher), size, false);
    LQuoteStream target(plain.data(), plain.size(), false);
    const bool ok = m_aes256 ? AESDecryptStream256(source, m_key, target) : AESDecryptStream128(source, m_key, target);
    return ok && ciphertext::PayloadLength(plain) > 0;
}

bool LAESCipher::TakeWhole(LStream& source, WipedBytes& payload)
{
    // The whole source is read from position 0. The buffer is cut to the count actually read, so a
    // short read still returns true.
    const uint64_t size = source.GetSize();
    if (size == 0 || size > ciphertext::kMaxPayload)
        return false;
    source.SetPosition(0);
    payload.Assign(static_cast<size_t>(size));
    payload.Truncate(source.Read(payload.data(), static_cast<uint32_t>(size)));
    return true;
}

void LAESCipher::CopyPayload(const WipedBytes& plain, LStream& target)
{
    LQuoteStream framed(const_cast<uint8_t*>(plain.data()), plain.size(), false);
    // Position 4 skips the frame's leading 4 bytes, and the target is then rewound for its reader.
    framed.SetPosition(4);
    target.CopyFrom(framed, static_cast<uint64_t>(ciphertext::PayloadLength(plain)));
    target.SetPosition(0);
}

// ---- Texts ----------------------------------------------------------------------------------------

LStringA LAESCipher::EncryptString(const LStringA& text)
{
    WipedBytes cipher;
    // A failed encryption returns an empty string.
    if (!Encipher(reinterpret_cast<const uint8_t*>(text.data()), text.size(), cipher))
        return LStringA();
    LStringA result;
    result.assign(ciphertext::Encode(cipher.data(), cipher.size(), ciphertext::AESAlphabet()));
    return result;
}

LStringA LAESCipher::DecryptString(const LStringA& text)
{
    WipedBytes cipher;
    WipedBytes plain;
    // Any failure gives an empty string, and so does a payload of length 0.
    if (text.empty() || !ciphertext::Decode(text.data(), text.size(), ciphertext::AESAlphabet(), kBlock, cipher) ||
        !Decipher(cipher.data(), cipher.size(), plain)) {
        return LStringA();
    }
    LStringA result;
    result.assign(reinterpret_cast<const char*>(plain.data()) + 4,
                  static_cast<size_t>(ciphertext::PayloadLength(plain)));
    return result;
}

// ---- Streams --------------------------------------------------------------------------------------

bool LAESCipher::EncryptStream(LStream& source, LMemoryStream& target)
{
    WipedBytes payload;
    WipedBytes cipher;
    if (!TakeWhole(source, payload) || !Encipher(payload.data(), payload.size(), cipher))
        return false;
    const std::string text = ciphertext::Encode(cipher.data(), cipher.size(), ciphertext::AESAlphabet());
    // The target is resized to exactly the text length before the write and then rewound.
    target.SetSize(text.size());
    target.SetPosition(0);
    target.Write(text.data(), static_cast<uint32_t>(text.size()));
    target.SetPosition(0);
    return true;
}

bool LAESCipher::EncryptBinaryStream(LStream& source, LMemoryStream& target)
{
    WipedBytes payload;
    WipedBytes cipher;
    if (!TakeWhole(source, payload) || !Encipher(payload.data(), payload.size(), cipher))
        return false;
    target.SetSize(cipher.size());
    target.SetPosition(0);
    target.Write(cipher.data(), static_cast<uint32_t>(cipher.size()));
    target.SetPosition(0);
    return true;
}

bool LAESCipher::DecryptStream(LMemoryStream& source, LStream& target)
{
    const uint64_t size = source.GetSize();
    if (size == 0)
        return false;
    const BYTE* memory = source.GetMemory();
    // The encoded text ends at the first zero byte or at the end of the stream.
    const size_t length = static_cast<size_t>(std::find(memory, memory + size, 0) - memory);
    WipedBytes cipher;
    WipedBytes plain;
    if (!ciphertext::Decode(reinterpret_cast<const char*>(memory), length, ciphertext::AESAlphabet(), kBlock, cipher) ||
        !Decipher(cipher.data(), cipher.size(), plain)) {
        return false;
    }
    CopyPayload(plain, target);
    return true;
}

bool LAESCipher::DecryptBinaryStream(LStream& source, LStream& target)
{
    WipedBytes cipher;
    WipedBytes plain;
    // A read shorter than the stream size is rejected here, unlike on the encrypt path.
    if (!TakeWhole(source, cipher) || cipher.size() != source.GetSize() ||
        !Decipher(cipher.data(), cipher.size(), plain)) {
        return false;
    }
    CopyPayload(plain, target);
    return true;
}
