// Random and mutated payloads through the binary reader: it must never
// throw, never read outside the stream (the stream's block is exactly the
// payload, so the address sanitizer sees any read past it), always end, and
// leave only values that can be used, copied, and written and read again.
#include "lib/core/variants/LVariantList.h"

#include "lib/core/streams/Stream.h"
#include "lib/core/variants/VariantListDecoder.h"
#include "lvariant_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <cstring>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encoded(const LVariantList& list)
{
    LMemoryStream stream;
    VariantListToStream(list, stream);
    const BYTE* memory = stream.GetMemory();
    return memory == nullptr ? Bytes() : Bytes(memory, memory + stream.GetSize());
}

// One well-formed record of every kind, to mutate.
Bytes SeedPayload()
{
    return Encoded({
        LVariant(short{-2}),
        LVariant(-3),
        LVariant(0.1f),
        LVariant(0.1),
        LVariant(LDateTime(42397.5)),
        LVariant(u"text"),
        LVariant(true),
        lvariant_test::Decimal(15, 0, 1, false),
        LVariant::MakeChar('c'),
        LVariant(BYTE{1}),
        LVariant(WORD{2}),
        LVariant(3u),
        LVariant(4LL),
        LVariant(5ULL),
        LVariant::MakeUInt(6),
        LVariant(LRect(1, 2, 3, 4)),
        LVariant(LPoint(5, 6)),
        LVariant(LSize(7, 8)),
        LVariant(LImageUID("a", "bc", "def")),
        LVariant(L3DPoint(1, 2, 3)),
        LVariant(L2DLine(9, 8, 7, 6)),
    });
}

constexpr uint16_t kTags[] = {2,  3,      4,      5,      7,      8,      11,     14, 16, 17, 18, 19, 20, 21, 23,
                              30, 0x8001, 0x8002, 0x8003, 0x8004, 0x8005, 0x8006, 0,  1,  6,  9,  12, 15, 22, 0xFFFF};

constexpr int32_t kLengths[] = {-1, 0, 1, 2, 3, 0x7FFFFFFF, INT32_MIN, 0x40000000, 0x3FFFFFFF, 255};

class Mutator {
public:
    explicit Mutator(uint64_t seed) : m_random(seed) {}

    size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(m_random() % n); }

    // Records of known tags with random payload bytes and lengths.
    Bytes RandomRecords()
    {
        Bytes bytes;
        const size_t records = Below(8);
        for (size_t r = 0; r < records; ++r) {
            const uint16_t tag = kTags[Below(std::size(kTags))];
            bytes.push_back(static_cast<uint8_t>(tag));
            bytes.push_back(static_cast<uint8_t>(tag >> 8));
            if (Below(3) == 0)
                AppendInt(bytes, kLengths[Below(std::size(kLengths))]);
            const size_t payload = Below(24);
            for (size_t i = 0; i < payload; ++i)
                bytes.push_back(static_cast<uint8_t>(m_random()));
        }
        return bytes;
    }

    Bytes RandomBytes()
    {
        Bytes bytes(Below(48));
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(m_random());
        return bytes;
    }

    void Mutate(Bytes& bytes)
    {
        const size_t edits = 1 + Below(4);
        for (size_t e = 0; e < edits; ++e) {
            switch (Below(6)) {
            case 0:  // flip a bit
                if (!bytes.empty())
                    bytes[Below(bytes.size())] ^= static_cast<uint8_t>(1u << Below(8));
                break;
            case 1:  // cut the end
                bytes.resize(Below(bytes.size() + 1));
                break;
            case 2:  // an extreme length somewhere
                if (bytes.size() >= 4) {
                    const size_t at = Below(bytes.size() - 3);
                    const int32_t n = kLengths[Below(std::size(kLengths))];
                    std::memcpy(&bytes[at], &n, 4);
                }
                break;
            case 3:  // insert random bytes
                bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(Below(bytes.size() + 1)),
                             1 + Below(3),
                             static_cast<uint8_t>(m_random()));
                break;
            case 4:  // drop a byte (shifts every record after it)
                if (!bytes.empty())
                    bytes.erase(bytes.begin() + static_cast<ptrdiff_t>(Below(bytes.size())));
                break;
            default:  // a known tag somewhere
                if (bytes.size() >= 2) {
                    const size_t at = Below(bytes.size() - 1);
                    const uint16_t tag = kTags[Below(std::size(kTags))];
                    std::memcpy(&bytes[at], &tag, 2);
                }
                break;
            }
        }
    }

private:
    static void AppendInt(Bytes& bytes, int32_t n)
    {
        uint8_t raw[4];
        std::memcpy(raw, &n, 4);
        bytes.insert(bytes.end(), raw, raw + 4);
    }

    std::mt19937_64 m_random;
};

// The types the reader makes: the numeric tags keep their code, texts are
// VT_BSTR, and the library kinds.
bool IsReadType(uint16_t type)
{
    constexpr uint16_t kRead[] = {2,  3,  4,  5,  7,      8,      11,     14,     16,     17,    18,
                                  19, 20, 21, 23, 0x8001, 0x8002, 0x8003, 0x8004, 0x8005, 0x8006};
    return std::find(std::begin(kRead), std::end(kRead), type) != std::end(kRead);
}

// What one trip through the binary form keeps of a decoded value: a text is
// written up to its first NUL and read back without its trailing blanks and
// NUL units (so 't', ' ', NUL, 't' comes back as 't'); every other value
// comes back whole.
Bytes AfterOneTrip(const LVariant& value)
{
    if (value.GetType() == VT_BSTR)
        return Encoded({LVariant(static_cast<const std::u16string&>(value.ToWString().TrimRight()))});
    return Encoded({value});
}

std::string HexOf(const Bytes& bytes)
{
    std::string hex;
    char pair[3];
    for (const uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    return hex;
}

Bytes FromHex(const std::string& hex)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

LVariantList DecodedAt(const Bytes& bytes, uint64_t position, uint64_t* start, std::u16string* problem)
{
    // A block of exactly the payload's size, so that any read past its end
    // is outside the allocation.
    LMemoryStream stream(0);
    if (!bytes.empty())
        stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    stream.SetPosition(position);
    *start = stream.GetPosition();
    LVariantList list;
    *problem = DecodeVariantRecords(stream, list);
    EXPECT_LE(stream.GetPosition(), stream.GetSize());
    EXPECT_LE(list.size(), (stream.GetSize() - *start) / 2);
    return list;
}

// The decoder's promise for any payload, read from position: it ends, and
// leaves usable values (known type, printable, copyable) whose binary form
// reads back without a problem to what one trip keeps of them, and from
// then on unchanged. Returns what was wrong, or "".
std::string Check(const Bytes& bytes, uint64_t position, size_t* values)
{
    uint64_t start = 0;
    std::u16string problem;
    const LVariantList first = DecodedAt(bytes, position, &start, &problem);
    *values += first.size();
    for (const LVariant& v : first) {
        if (!IsReadType(v.GetType()))
            return "a value of type " + std::to_string(v.GetType());
        v.ToString();
        v.ToWString();
    }
    const LVariantList copy = first;
    std::u16string text;
    VariantListToText(copy, text);

    const Bytes again = Encoded(copy);
    const LVariantList second = DecodedAt(again, 0, &start, &problem);
    if (!problem.empty())
        return "its own binary form reads as malformed";
    if (second.size() != first.size())
        return std::to_string(first.size()) + " values came back as " + std::to_string(second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        if (Encoded({second[i]}) != AfterOneTrip(first[i]))
            return "value " + std::to_string(i) + " changed on the trip";
    }
    const Bytes twice = Encoded(second);
    const LVariantList third = DecodedAt(twice, 0, &start, &problem);
    if (!problem.empty() || Encoded(third) != twice)
        return "a second trip changed the values";
    return "";
}

TEST(LVariantListFuzzTest, MalformedPayloadsNeverEscapeTheDecoder)
{
    // A fixed count from a fixed seed: every build runs the same payloads.
    constexpr size_t kPayloads = 100000;
    const Bytes seed = SeedPayload();
    Mutator mutator(0x5EED2016);
    size_t values = 0;
    size_t failures = 0;

    for (size_t payload = 1; payload <= kPayloads && failures <= 5; ++payload) {
        Bytes bytes;
        switch (mutator.Below(4)) {
        case 0:
            bytes = mutator.RandomBytes();
            break;
        case 1:
            bytes = mutator.RandomRecords();
            break;
        default:
            bytes = seed;
            mutator.Mutate(bytes);
            break;
        }
        const uint64_t position = mutator.Below(3) == 0 ? mutator.Below(bytes.size() + 1) : 0;
        std::string wrong;
        try {
            wrong = Check(bytes, position, &values);
        } catch (...) {
            wrong = "threw";
        }
        if (!wrong.empty()) {
            ++failures;
            ADD_FAILURE() << "payload " << payload << " read from byte " << position << ": " << wrong
                          << "\n  hex: " << HexOf(bytes);
        }
    }
    std::printf("[ fuzz     ] %zu payloads, %zu values decoded\n", kPayloads, values);
    EXPECT_EQ(failures, 0u);
}

// Payloads that once broke the promise above.
TEST(LVariantListFuzzTest, PayloadsThatOnceFailedKeepThePromise)
{
    const char* const payloads[] = {
        // A text 't', ' ', NUL, 't' among records of every kind.
        "0200feff0300fdffffff0400cdcccc3d05009a9999999999b93f070000000000b0b3e44008000400000074002000000074000b00ff"
        "ff0e000e000100000000000f0000000000000010006311000112000200130003000000140004000000000000001500050000000000"
        "000017000600000000000000018001000000020000000300000004000000028005000000060000000380070000000800000004800100"
        "000061020072000062630300000064656605800000803f0000004000004040068009000000080000000700000006000000",
    };
    for (const char* hex : payloads) {
        size_t values = 0;
        EXPECT_EQ(Check(FromHex(hex), 0, &values), "") << hex;
        EXPECT_GT(values, 0u);
    }
}

}  // namespace
