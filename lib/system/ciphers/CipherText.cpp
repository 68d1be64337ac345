/*
 * Builds the two digit alphabets and their reverse lookup tables at compile time, and provides the
 * shared plain framing, the wiping byte buffer, and the text encoding of cipher bytes. Frame pads
 * a payload into a WipedBytes before enciphering. After deciphering, PayloadLength checks the
 * length prefix. Encode and Decode convert between cipher bytes and groups of five digits.
 */
#include "lib/system/ciphers/CipherText.h"

#include "lib/system/ciphers/DESCore.h"

#include <cstring>

namespace ciphertext {

constexpr char kTripleDESDigitAlphabet[] =
    "!#$&()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_abcdefghijklmnopqrstuvwxyz{|}~";
constexpr char kAESDigitAlphabet[] =
    "!#$&()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{|}~";

namespace {

// Every character starts at -1 and each digit's character gets its index, so Decode rejects
// anything outside the first radix characters.
constexpr DigitAlphabet MakeAlphabet(const char* digits, uint32_t radix)
{
    DigitAlphabet alphabet{digits, radix, {}};
    for (int16_t& value : alphabet.values)
        value = -1;
    for (uint32_t i = 0; i < radix; ++i)
        alphabet.values[static_cast<unsigned char>(digits[i])] = static_cast<int16_t>(i);
    return alphabet;
}

constexpr DigitAlphabet kTripleDES = MakeAlphabet(kTripleDESDigitAlphabet, 89);
constexpr DigitAlphabet kAES = MakeAlphabet(kAESDigitAlphabet, 90);

// Ties each radix to its string length plus the NUL.
static_assert(sizeof kTripleDESDigitAlphabet == 89 + 1);
static_assert(sizeof kAESDigitAlphabet == 90 + 1);

}  // namespace

const DigitAlphabet& TripleDESAlphabet() { return kTripleDES; }
const DigitAlphabet& AESAlphabet() { return kAES; }

WipedBytes::~WipedBytes()
{
    if (!m_bytes.empty())
        CipherWipe(m_bytes.data(), m_bytes.size());
}

void WipedBytes::Assign(size_t size)
{
    // The old bytes are wiped in place first; the swapped-out vector then frees the wiped buffer.
    if (!m_bytes.empty())
        CipherWipe(m_bytes.data(), m_bytes.size());
    // A new block, so that no copy of the old bytes stays behind.
    std::vector<uint8_t>(size, 0).swap(m_bytes);
}

void Frame(const uint8_t* payload, size_t n, size_t block, WipedBytes& plain)
{
    // Rounds 4 + n up to the block size. With block 16, n = 0 or n = 12 gives 16 bytes, and n = 13
    // gives 32.
    const size_t size = (4 + n + block - 1) / block * block;
    plain.Assign(size);
    const uint32_t length = static_cast<uint32_t>(n);
    for (int i = 0; i < 4; ++i)
        plain.data()[i] = static_cast<uint8_t>(length >> (8 * i));
    if (n > 0)
        std::memcpy(plain.data() + 4, payload, n);
}

void WipedBytes::Truncate(size_t size)
{
    if (size >= m_bytes.size())
        return;
    CipherWipe(m_bytes.data() + size, m_bytes.size() - size);
    m_bytes.resize(size);
}

int64_t PayloadLength(const WipedBytes& plain)
{
    if (plain.size() < 4)
        return -1;
    const uint8_t* p = plain.data();
    // The prefix is read as signed, so a stored value of 2^31 or more turns negative and fails
    // like 0. With 16 plain bytes, n = 12 passes and n = 13 gives -1.
    const int32_t n =
        static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    return n > 0 && static_cast<uint64_t>(n) <= plain.size() - 4 ? n : -1;
}

std::string Encode(const uint8_t* bytes, size_t size, const DigitAlphabet& alphabet)
{
    std::string text;
    text.reserve(size / 4 * 5);
    // Only whole words are encoded, so 16 bytes give 4 words and 20 characters. Five digits hold
    // any word, since 89^5 and 90^5 both exceed 2^32.
    for (size_t at = 0; at + 4 <= size; at += 4) {
        uint32_t w = uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
                     uint32_t{bytes[at + 3]} << 24;
        for (int k = 0; k < 5; ++k) {
            text += alphabet.digits[w % alphabet.radix];
            w /= alphabet.radix;
        }
    }
    return text;
}

bool Decode(const char* text, size_t length, const DigitAlphabet& alphabet, size_t block, WipedBytes& bytes)
{
    if (length % 5 != 0)
        return false;
    const size_t size = length / 5 * 4;
    if (size % block != 0)
        return false;
    WipedBytes& decoded = bytes;
    decoded.Assign(size);
    for (size_t group = 0; group < length / 5; ++group) {
        uint32_t w = 0;
        // Horner's rule from the last digit of the group, which is the most significant. A bad
        // character returns false with bytes already resized and partly filled.
        for (int k = 4; k >= 0; --k) {
            const int16_t digit = alphabet.values[static_cast<unsigned char>(text[group * 5 + static_cast<size_t>(k)])];
            if (digit < 0)
                return false;
            w = w * alphabet.radix + static_cast<uint32_t>(digit);
        }
        for (int i = 0; i < 4; ++i)
            decoded.data()[group * 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(w >> (8 * i));
    }
    return true;
}

}  // namespace ciphertext
