/*
 * Implements LTripleDESCipher. A payload is framed by ciphertext::Frame, enciphered with triple
 * DES in CBC mode, and encoded as text; deciphering runs the same path backwards. The private
 * Encipher and Decipher do all the cipher work. The string, file, stream and string-list methods
 * check sizes, add or check the marker, and hand over to them. In the deciphered, framed bytes the
 * payload starts at offset 4, after the length word, and PayloadLength gives how many bytes
 * follow.
 */
#include "lib/system/ciphers/TripleDESCipher.h"

#include "lib/core/streams/FileStream.h"
#include "lib/core/streams/QuoteStream.h"
#include "lib/core/streams/Stream.h"
#include "lib/system/ciphers/DESCore.h"
#include "lib/system/files/AtomicFile.h"
#include "lib/base/paths/Utils.h"

#include <algorithm>
#include <cstring>

using ciphertext::WipedBytes;

namespace {

// The DES block size: framing pads to a multiple of it, and Decode is given it.
constexpr size_t kBlock = 8;
// The longest text form of a payload: 5 characters for every 4 plain bytes.
constexpr uint64_t kMaxText = (ciphertext::kMaxPayload + 4 + kBlock) / 4 * 5;

bool StartsWithMarker(const uint8_t* bytes, size_t size)
{
    return size >= ciphertext::kMarkerLength && std::memcmp(bytes, ciphertext::kMarker, ciphertext::kMarkerLength) == 0;
}

// The bytes of a stream from its position to its end, as far as Read gives
// them; false, with nothing read, when there are more than limit.
bool ReadRest(LStream& source, uint64_t limit, WipedBytes& bytes)
{
    const uint64_t position = source.GetPosition();
    const uint64_t size = source.GetSize();
    // A position past the end counts as nothing left, not as a wrapped-around huge size.
    const uint64_t left = position < size ? size - position : 0;
    if (left > limit)
        return false;
    bytes.Assign(static_cast<size_t>(left));
    if (left > 0)
        bytes.Truncate(source.Read(bytes.data(), static_cast<uint32_t>(left)));
    return true;
}

// The whole file, or false when it cannot be read or exceeds limit bytes
// (its size is looked at before anything is read).
bool LoadFile(const LStringW& path, uint64_t limit, WipedBytes& bytes)
{
    if (!FileExists(path))
        return false;
    LFileStream file(path, LFileStream::kModeRead | LFileStream::kShareDenyNone);
    return ReadRest(file, limit, bytes);
}

}  // namespace

LTripleDESCipher::LTripleDESCipher(const char* key)
{
    // Zeroing first makes every byte after the key text 0. So a key of at most 16 bytes leaves K3
    // zero, and the copy below, one short of the buffer, keeps the last byte 0.
    std::memset(m_key, 0, sizeof m_key);
    if (key)
        std::memcpy(m_key, key, std::min(std::strlen(key), kKeyBufferSize - 1));
}

LTripleDESCipher::~LTripleDESCipher() { CipherWipe(m_key, sizeof m_key); }

std::string LTripleDESCipher::Encipher(const uint8_t* payload, size_t n)
{
    WipedBytes plain;
    ciphertext::Frame(payload, n, kBlock, plain);
    WipedBytes cipher(plain.size());
    TripleDESCBCContext context;
    // The key buffer serves as both the key (bytes 0-23) and the initial vector (bytes 0-7). The
    // framed size is a multiple of 8, which the CBC call requires.
    TripleDESCBCInit(&context, m_key, m_key, kDESEncrypt);
    TripleDESCBCProcess(&context, cipher.data(), plain.data(), plain.size());
    CipherWipe(&context, sizeof context);
    return ciphertext::Encode(cipher.data(), cipher.size(), ciphertext::TripleDESAlphabet());
}

bool LTripleDESCipher::Decipher(const char* text, size_t length, WipedBytes& plain)
{
    WipedBytes cipher;
    // Decode's output size decides how many bytes are deciphered.
    if (!ciphertext::Decode(text, length, ciphertext::TripleDESAlphabet(), kBlock, cipher))
        return false;
    plain.Assign(cipher.size());
    TripleDESCBCContext context;
    TripleDESCBCInit(&context, m_key, m_key, kDESDecrypt);
    TripleDESCBCProcess(&context, plain.data(), cipher.data(), cipher.size());
    CipherWipe(&context, sizeof context);
    // A framed text whose length word gives zero or a negative value is refused even though it
    // decoded.
    return ciphertext::PayloadLength(plain) > 0;
}

// ---- Texts ----------------------------------------------------------------------------------------

LStringA LTripleDESCipher::EncryptString(const LStringA& text)
{
    // "" and texts above kMaxPayload give "" without any enciphering.
    if (text.empty() || text.size() > ciphertext::kMaxPayload)
        return LStringA();
    LStringA result;
    result.assign(Encipher(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return result;
}

LStringA LTripleDESCipher::DecryptString(const LStringA& text)
{
    WipedBytes plain;
    if (text.empty() || !Decipher(text.data(), text.size(), plain))
        return LStringA();
    LStringA result;
    // Skips the 4-byte length word and copies exactly the payload, NUL bytes included.
    result.assign(reinterpret_cast<const char*>(plain.data()) + 4,
                  static_cast<size_t>(ciphertext::PayloadLength(plain)));
    return result;
}

// ---- Files ----------------------------------------------------------------------------------------

bool LTripleDESCipher::EncryptFile(const std::u16string& path)
{
    WipedBytes content;
    if (!LoadFile(LStringW(path), ciphertext::kMaxPayload, content))
        return false;
    // A file that already starts with the marker is left alone, so it is never enciphered twice.
    if (content.size() == 0 || StartsWithMarker(content.data(), content.size()))
        return false;
    const std::string text = ciphertext::kMarker + Encipher(content.data(), content.size());
    ReplaceFileContents(path, text.data(), text.size());
    return true;
}

bool LTripleDESCipher::DecryptFile(const char* path)
{
    const LStringW widePath(path);
    WipedBytes content;
    // The limit is the longest text form plus the marker, so an oversized file is refused before
    // it is read.
    if (!LoadFile(widePath, kMaxText + ciphertext::kMarkerLength, content))
        return false;
    if (!StartsWithMarker(content.data(), content.size()))
        return false;
    WipedBytes plain;
    const char* text = reinterpret_cast<const char*>(content.data()) + ciphertext::kMarkerLength;
    if (!Decipher(text, content.size() - ciphertext::kMarkerLength, plain))
        return false;
    // Only the payload is written back, without the length word or the padding.
    ReplaceFileContents(widePath, plain.data() + 4, static_cast<size_t>(ciphertext::PayloadLength(plain)));
    return true;
}

// ---- Streams --------------------------------------------------------------------------------------

bool LTripleDESCipher::EncryptStream(LStream& source, LStream& target)
{
    // A source at its end passes this check but yields an empty payload, which the next test
    // refuses.
    if (source.GetSize() == 0)
        return false;
    WipedBytes payload;
    if (!ReadRest(source, ciphertext::kMaxPayload, payload) || payload.size() == 0)
        return false;
    const std::string text = ciphertext::kMarker + Encipher(payload.data(), payload.size());
    const uint32_t length = static_cast<uint32_t>(text.size());
    // The memory-stream check is made here, before writing, and only used to choose the final
    // position.
    auto* memory = target.GetStreamType() == stMemory ? dynamic_cast<LMemoryStream*>(&target) : nullptr;
    // Sizing first cuts off any longer earlier contents, so the target ends exactly at the text.
    target.SetSize(length);
    target.SetPosition(0);
    target.Write(text.data(), length);
    // A memory target is left after the marker, any other at its start.
    target.SetPosition(memory ? ciphertext::kMarkerLength : 0);
    return true;
}

bool LTripleDESCipher::DecryptStream(LStream& source, LStream& target)
{
    if (source.GetSize() == 0)
        return false;
    WipedBytes text;
    // The whole remainder is taken as text; a marker left in front would make Decipher fail.
    if (!ReadRest(source, kMaxText, text))
        return false;
    WipedBytes plain;
    if (!Decipher(reinterpret_cast<const char*>(text.data()), text.size(), plain))
        return false;
    LQuoteStream framed(plain.data(), plain.size(), false);
    // Position 4 skips the length word, so CopyFrom copies exactly PayloadLength bytes of payload.
    framed.SetPosition(4);
    target.CopyFrom(framed, static_cast<uint64_t>(ciphertext::PayloadLength(plain)));
    return true;
}

// ---- String lists ---------------------------------------------------------------------------------

bool LTripleDESCipher::EncryptStrings(LStringList& list, LStream& target)
{
    if (list.Count() == 0)
        return false;
    LMemoryStream text;
    list.SaveToStream(text, true);
    // EncryptStream reads from the current position, which SaveToStream left at the end.
    text.SetPosition(0);
    const bool ok = EncryptStream(text, target);
    text.ZeroFill();
    return ok;
}

bool LTripleDESCipher::DecryptStrings(LStream& source, LStringList& list)
{
    LMemoryStream payload;
    if (!DecryptStream(source, payload))
        return false;
    // The list is cleared only after a successful decipher, so a failure leaves it as it was.
    list.Clear();
    // From the start, where the list finds its FF FE mark.
    payload.SetPosition(0);
    list.LoadFromStream(payload);
    payload.ZeroFill();
    return true;
}

bool LTripleDESCipher::DecryptStrings(const LStringA& text, LStringList& list)
{
    // The const_cast is there only because LQuoteStream takes a char pointer.
    LQuoteStream source(const_cast<char*>(text.data()), text.size(), false);
    return DecryptStrings(source, list);
}
