#include "lib/system/Checksum.h"

#include "lib/core/GeneralLogger.h"
#include "lib/core/Stream.h"

#include <algorithm>
#include <array>
#include <cstring>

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
// s' = A4(s) ^ w, w the bytes read big-endian and A4 four steps with zero
// bytes, looked up per byte of s in four tables. Over words w1..wm this gives
// s = A4^m(s0) ^ sum of A4^(m-i)(wi): the words are dealt to four lanes that
// advance by A16 each and never wait for one another, and the lanes are
// joined at the end as A12(lane 0) ^ A8(lane 1) ^ A4(lane 2) ^ lane 3.
struct SliceTables {
    // steps[k][j][v] = A(4 (k + 1))(v << 8j)
    Table steps[4][4]{};
};

constexpr SliceTables MakeSliceTables()
{
    SliceTables tables{};
    for (int j = 0; j < 4; ++j) {
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t s = v << (8 * j);
            for (int k = 0; k < 4; ++k) {
                for (int step = 0; step < 4; ++step)
                    s = StepZero(s);
                tables.steps[k][j][v] = s;
            }
        }
    }
    return tables;
}

constexpr SliceTables kSlices = MakeSliceTables();

// A(4 (k + 1))(s).
template <int k>
inline uint32_t Advance(uint32_t s)
{
    const Table* t = kSlices.steps[k];
    return t[0][s & 0xFF] ^ t[1][(s >> 8) & 0xFF] ^ t[2][(s >> 16) & 0xFF] ^ t[3][s >> 24];
}

inline uint32_t LoadBigEndian(const uint8_t* p)
{
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return __builtin_bswap32(word);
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
    if (length >= 16) {
        uint32_t lane0 = 0, lane1 = 0, lane2 = 0, lane3 = value;
        for (; length >= 16; length -= 16, p += 16) {
            lane0 = Advance<3>(lane0) ^ LoadBigEndian(p);
            lane1 = Advance<3>(lane1) ^ LoadBigEndian(p + 4);
            lane2 = Advance<3>(lane2) ^ LoadBigEndian(p + 8);
            lane3 = Advance<3>(lane3) ^ LoadBigEndian(p + 12);
        }
        value = Advance<2>(lane0) ^ Advance<1>(lane1) ^ Advance<0>(lane2) ^ lane3;
    }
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
