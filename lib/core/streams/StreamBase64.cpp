// Base64 over any stream: the encoder with CR LF every 76 characters and a
// final zero byte, and the lenient decoder.

#include "lib/core/streams/Stream.h"

#include <array>
#include <cstdint>
#include <string>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kLineLength = 76;
constexpr int8_t kNotBase64 = -1;

constexpr std::array<int8_t, 256> MakeDigitTable()
{
    std::array<int8_t, 256> table{};
    for (int8_t& entry : table)
        entry = kNotBase64;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}
constexpr std::array<int8_t, 256> kDigits = MakeDigitTable();

// The encoder's output in a zero-filled block of the size the format fixes.
class Base64Text {
public:
    explicit Base64Text(uint64_t count) : m_text(4 * ((count + 2) / 3) + 2 * ((count + 2) / 57) + 1, '\0') {}

    void Put(char c)
    {
        // The size formula already holds every character; the check guards
        // the block should the two ever disagree.
        if (m_next < m_text.size())
            m_text[m_next++] = c;
        if (++m_characters % kLineLength == 0) {
            Put2('\r', '\n');
        }
    }
    uint64_t Characters() const { return m_characters; }
    const std::string& Block() const { return m_text; }

private:
    void Put2(char a, char b)
    {
        if (m_next + 1 < m_text.size()) {
            m_text[m_next++] = a;
            m_text[m_next++] = b;
        }
    }
    std::string m_text;
    size_t m_next = 0;
    // 64-bit: 2^31 - 1 input elements make about 2.9e9 characters.
    uint64_t m_characters = 0;
};

template <typename Element>
void Encode(LStream& stream, const Element* data, int count)
{
    if (!data || count < 1)
        return;
    const auto byteAt = [data](int64_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(data[i] & 0xFF)); };
    Base64Text text(static_cast<uint64_t>(count));
    // The index runs in 64 bits: its last step passes count, which may be
    // the largest int.
    for (int64_t i = 0; i < count; i += 3) {
        const int have = count - i < 3 ? static_cast<int>(count - i) : 3;
        uint32_t bits = byteAt(i) << 16;
        if (have > 1)
            bits |= byteAt(i + 1) << 8;
        if (have > 2)
            bits |= byteAt(i + 2);
        // have bytes carry have + 1 characters; the rest of the group is '='.
        for (int k = 0; k <= have; ++k)
            text.Put(kAlphabet[(bits >> (18 - 6 * k)) & 0x3F]);
    }
    while (text.Characters() % 4 != 0)
        text.Put('=');
    const std::string& block = text.Block();
    stream.Write(block.data(), static_cast<uint32_t>(block.size()));
}

}  // namespace

void LStream::WriteBase64Encoded(const uint16_t* data, int count) { Encode(*this, data, count); }

void LStream::WriteBase64Encoded(const BYTE* data, int count) { Encode(*this, data, count); }

void LStream::WriteBase64Decoded(const char* text, int length)
{
    if (!text || length <= 0)
        return;
    std::string bytes;
    bytes.reserve(static_cast<size_t>(length) / 4 * 3 + 2);
    uint32_t bits = 0;
    int place = 0;
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '=') {
            // In the third or fourth place it ends the text; before, it is
            // one more foreign character.
            if (place >= 2)
                break;
            continue;
        }
        const int8_t digit = kDigits[static_cast<unsigned char>(c)];
        if (digit == kNotBase64)
            continue;
        bits = (bits << 6) | static_cast<uint32_t>(digit);
        if (++place == 4) {
            bytes.push_back(static_cast<char>(bits >> 16));
            bytes.push_back(static_cast<char>(bits >> 8));
            bytes.push_back(static_cast<char>(bits));
            bits = 0;
            place = 0;
        }
    }
    // A group cut short keeps the whole bytes its characters carry.
    if (place == 2) {
        bytes.push_back(static_cast<char>(bits >> 4));
    } else if (place == 3) {
        bytes.push_back(static_cast<char>(bits >> 10));
        bytes.push_back(static_cast<char>(bits >> 2));
    }
    if (!bytes.empty())
        Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}
