// The pieces both cipher classes share: the plain framing, the printable
// text form of cipher bytes, the file marker, and work buffers that are
// wiped when they go.
//
// Plain framing: a 4-byte little-endian length n, the n payload bytes, then
// zeros up to a multiple of the cipher's block. Text form: each
// little-endian 32-bit word of the cipher bytes becomes five digits in the
// radix of the alphabet, least significant first. The alphabets are fixed
// for good: every stored text depends on them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ciphertext {

// Printable ASCII from '!' to '~' without '"', '\', '\'', '%' and '`'
// (89 characters) and without '"', '\', '\'' and '%' (90 characters): the
// texts stay safe in JSON, format strings and simple shell quoting.
extern const char kTripleDESDigitAlphabet[];
extern const char kAESDigitAlphabet[];

// An alphabet with its character-to-digit table (-1: not a digit).
struct DigitAlphabet {
    const char* digits;
    uint32_t radix;
    std::array<int16_t, 256> values;
};
const DigitAlphabet& TripleDESAlphabet();
const DigitAlphabet& AESAlphabet();

// "HiHhdlhxAwr", in front of enciphered files and 3DES streams.
constexpr char kMarker[] = "HiHhdlhxAwr";
constexpr size_t kMarkerLength = 11;

// The largest payload: the decoders read n as a signed 32-bit value and the
// AES stream core counts in signed 32 bits.
constexpr uint64_t kMaxPayload = (uint64_t{1} << 31) - 20;

// Bytes that are wiped when the buffer goes (plain text, work copies).
class WipedBytes {
public:
    WipedBytes() = default;
    explicit WipedBytes(size_t size) : m_bytes(size, 0) {}
    ~WipedBytes();
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    // Wipes the bytes and makes size zero bytes.
    void Assign(size_t size);
    // Wipes and drops the bytes from size on.
    void Truncate(size_t size);
    uint8_t* data() { return m_bytes.data(); }
    const uint8_t* data() const { return m_bytes.data(); }
    size_t size() const { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
};

// The framed plain bytes of a payload, padded to a multiple of block.
void Frame(const uint8_t* payload, size_t n, size_t block, WipedBytes& plain);
// n of framed plain bytes when 0 < n <= size - 4; else -1.
int64_t PayloadLength(const WipedBytes& plain);

// The text form of size cipher bytes (size a multiple of 4).
std::string Encode(const uint8_t* bytes, size_t size, const DigitAlphabet& alphabet);
// The cipher bytes of a text form: false for a length that is not a
// multiple of 5, for a character outside the alphabet, or when the bytes are
// not a whole number of blocks. Groups decode modulo 2^32.
bool Decode(const char* text, size_t length, const DigitAlphabet& alphabet, size_t block, WipedBytes& bytes);

}  // namespace ciphertext
