#include "lib/system/Checksum.h"

#include "lib/core/GeneralLogger.h"
#include "lib/core/Stream.h"

#include <algorithm>
#include <array>

namespace {

using Table = std::array<uint32_t, 256>;

constexpr Table MakeByteTable()
{
    Table table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr Table kTable = MakeByteTable();

// One step of the checksum with a zero byte.
constexpr uint32_t StepZero(uint32_t value) { return (value << 8) ^ kTable[value >> 24]; }

// The update is linear over GF(2), and a byte that enters at the low end does
// not reach the table index for four steps. So four bytes at once are
// A4(s) ^ (the bytes big-endian), where A4 is four steps with zero bytes;
// A4 is looked up per byte of s in four tables. Eight bytes at once are
// A8(s) ^ A4(first four bytes) ^ (next four bytes).
struct SliceTables {
    Table a4[4]{};  // a4[j][v] = A4(v << 8j)
    Table a8[4]{};  // a8[j][v] = A8(v << 8j)
};

constexpr SliceTables MakeSliceTables()
{
    SliceTables tables{};
    for (int j = 0; j < 4; ++j) {
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t s = v << (8 * j);
            for (int k = 0; k < 4; ++k)
                s = StepZero(s);
            tables.a4[j][v] = s;
            for (int k = 0; k < 4; ++k)
                s = StepZero(s);
            tables.a8[j][v] = s;
        }
    }
    return tables;
}

constexpr SliceTables kSlices = MakeSliceTables();

inline uint32_t A4(uint32_t s)
{
    return kSlices.a4[0][s & 0xFF] ^ kSlices.a4[1][(s >> 8) & 0xFF] ^ kSlices.a4[2][(s >> 16) & 0xFF] ^
           kSlices.a4[3][s >> 24];
}

inline uint32_t A8(uint32_t s)
{
    return kSlices.a8[0][s & 0xFF] ^ kSlices.a8[1][(s >> 8) & 0xFF] ^ kSlices.a8[2][(s >> 16) & 0xFF] ^
           kSlices.a8[3][s >> 24];
}

inline uint32_t LoadBigEndian(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void LogChecksumError() { Log(2, u"GenerateCRC32", u"Read data generate a CRC32 checksum error."); }

uint32_t Checked(uint32_t value)
{
    if (value == 0)
        LogChecksumError();
    return value;
}

constexpr uint32_t kPieceSize = 65536;

}  // namespace

const uint32_t* GetCRC32Table() { return kTable.data(); }

uint32_t UpdateCRC32(const void* data, size_t length, uint32_t value)
{
    const auto* p = static_cast<const uint8_t*>(data);
    for (; length >= 8; length -= 8, p += 8)
        value = A8(value) ^ A4(LoadBigEndian(p)) ^ LoadBigEndian(p + 4);
    for (; length > 0; --length, ++p)
        value = ((value << 8) | *p) ^ kTable[value >> 24];
    return value;
}

uint32_t GenerateCRC32(const void* data, size_t length) { return Checked(UpdateCRC32(data, length, 0)); }

uint32_t GenerateCRC32(LStream* stream, uint64_t count)
{
    if (stream == nullptr) {
        LogChecksumError();
        return 0;
    }
    uint64_t position = stream->GetPosition();
    const uint64_t size = stream->GetSize();
    if (count == 0) {
        stream->SetPosition(0);
        position = 0;
        count = size;
    }
    if (count == 0 || position >= size) {
        LogChecksumError();
        return 0;
    }
    count = std::min(count, size - position);

    uint32_t value = 0;
    auto* memoryStream = stream->GetStreamType() == stMemory ? dynamic_cast<LMemoryStream*>(stream) : nullptr;
    if (memoryStream != nullptr) {
        const BYTE* memory = memoryStream->GetMemory();
        if (memory != nullptr)
            value = UpdateCRC32(memory + position, static_cast<size_t>(count), 0);
        return Checked(value);
    }

    uint8_t buffer[kPieceSize];
    for (uint64_t asked = 0; asked < count;) {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(kPieceSize, count - asked));
        // A stream reporting more than it was asked for counts as the piece.
        const uint32_t got = std::min(stream->Read(buffer, piece), piece);
        if (got == 0)
            break;
        value = UpdateCRC32(buffer, got, value);
        asked += piece;
    }
    stream->SetPosition(position);
    return Checked(value);
}
