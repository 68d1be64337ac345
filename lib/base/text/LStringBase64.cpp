// LStringA: Base64 encoding and decoding.
#include "lib/base/text/LString.h"

#include <array>

namespace {

// The 6-bit value of each byte, -1 outside the alphabet.
constexpr std::array<signed char, 256> MakeDecodeTable()
{
    // Every byte outside the alphabet keeps -1, including '=' padding, so the decoder stops there.
    std::array<signed char, 256> table{};
    table.fill(-1);
    for (int v = 0; v < 64; ++v)
        table[static_cast<unsigned char>(Base64Alphabet[v])] = static_cast<signed char>(v);
    return table;
}

constexpr std::array<signed char, 256> kDecode = MakeDecodeTable();

}  // namespace

bool IsBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

LStringA LStringA::EncodeBase64() const
{
    LStringA out;
    // Every 3 input bytes, and any 1- or 2-byte tail, produce 4 characters, e.g. 5 bytes reserve
    // (5+2)/3*4 = 8.
    out.reserve((size() + 2) / 3 * 4);
    const auto byte = [this](size_t i) { return static_cast<unsigned char>((*this)[i]); };
    size_t i = 0;
    for (; i + 3 <= size(); i += 3) {
        const unsigned b0 = byte(i), b1 = byte(i + 1), b2 = byte(i + 2);
        out.push_back(Base64Alphabet[b0 >> 2]);
        out.push_back(Base64Alphabet[((b0 & 3) << 4) | (b1 >> 4)]);
        out.push_back(Base64Alphabet[((b1 & 15) << 2) | (b2 >> 6)]);
        out.push_back(Base64Alphabet[b2 & 63]);
    }
    // One leftover byte yields two characters plus "==". Two leftover bytes yield three characters
    // plus one '='; the missing low bits are taken as zero.
    const size_t left = size() - i;
    if (left > 0) {
        const unsigned b0 = byte(i), b1 = left > 1 ? byte(i + 1) : 0;
        out.push_back(Base64Alphabet[b0 >> 2]);
        out.push_back(Base64Alphabet[((b0 & 3) << 4) | (b1 >> 4)]);
        out.push_back(left > 1 ? Base64Alphabet[(b1 & 15) << 2] : '=');
        out.push_back('=');
    }
    return out;
}

LStringA LStringA::DecodeBase64() const
{
    LStringA out;
    unsigned values[4];
    int held = 0;
    const auto flush = [&out, &values](int count) {
        // count values carry count - 1 whole bytes.
        if (count >= 2)
            out.push_back(static_cast<char>((values[0] << 2) | (values[1] >> 4)));
        if (count >= 3)
            out.push_back(static_cast<char>(((values[1] & 15) << 4) | (values[2] >> 2)));
        if (count >= 4)
            out.push_back(static_cast<char>(((values[2] & 3) << 6) | values[3]));
    };
    // Decoding stops at the first byte outside the alphabet, so text after a line break is
    // ignored.
    for (char c : *this) {
        const signed char v = kDecode[static_cast<unsigned char>(c)];
        if (v < 0)
            break;  // '=', a blank, a line break or any foreign byte
        values[held++] = static_cast<unsigned char>(v);
        if (held == 4) {
            flush(4);
            held = 0;
        }
    }
    // A trailing group of 2 or 3 values gives 1 or 2 bytes, and a lone value gives none, e.g. "QQ"
    // decodes to one byte.
    flush(held);
    return out;
}
