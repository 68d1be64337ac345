// Shared pieces of the fuzz targets: the check that fails a run, and a
// reader that takes typed values off the front of the fuzzer's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// A property of the code under test that must hold for every input: on
// failure the condition is printed and the process aborts, which both the
// replay main and libFuzzer turn into a kept failing input.
#define FUZZ_CHECK(condition)                                                                       \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                           \
        }                                                                                           \
    } while (0)

namespace fuzzsupport {

// Takes values from the front of the input; past its end every value is 0
// and every byte string empty, so a target never reads outside the input.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    size_t Left() const { return m_size - m_position; }
    bool Empty() const { return m_position == m_size; }

    uint8_t Byte() { return m_position < m_size ? m_data[m_position++] : 0; }
    uint16_t U16()
    {
        const uint16_t low = Byte();
        return static_cast<uint16_t>(low | (Byte() << 8));
    }
    uint32_t U32()
    {
        const uint32_t low = U16();
        return low | (static_cast<uint32_t>(U16()) << 16);
    }
    // Up to count bytes.
    std::string Bytes(size_t count)
    {
        count = count < Left() ? count : Left();
        std::string out(reinterpret_cast<const char*>(m_data + m_position), count);
        m_position += count;
        return out;
    }
    std::string Rest() { return Bytes(Left()); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

// The bytes as UTF-16LE units; an odd last byte is dropped.
inline std::u16string Utf16Units(const std::string& bytes)
{
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] =
            static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return out;
}

// Each byte as one unit (U+0000 to U+00FF): dense ASCII texts for the
// parsers of texts that are ASCII by grammar.
inline std::u16string Latin1Units(const std::string& bytes)
{
    std::u16string out(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        out[i] = static_cast<uint8_t>(bytes[i]);
    return out;
}

}  // namespace fuzzsupport
