/*
 * Compresses with a 4096-slot table that maps a hash of three input bytes to the latest position
 * where it occurred, and writes groups of up to 16 literal or copy items, each group after a
 * two-byte control slot that is filled in once the group is complete. When the output would
 * outgrow the input, the attempt is dropped and the input is stored after a flag-1 header.
 * Decompression follows the control bits and checks every read against the block and every write
 * against the capacity. The stream wrappers size the target, pass its memory as a raw buffer and
 * then cut the size to the bytes produced.
 */
#include "lib/system/compression/Lzrw1.h"

#include "lib/core/streams/QuoteStream.h"
#include "lib/core/streams/Stream.h"
#include "lib/system/compression/CopyBytes.h"

#include <cstdint>

namespace {

// A power of two: HashIndex masks with kHashSize - 1.
constexpr uint32_t kHashSize = 4096;
// Marks an empty slot; a real position is always below the input length.
constexpr uint32_t kNoCandidate = UINT32_MAX;
// The offset has 12 bits: the high nibble of A and all of B.
constexpr uint32_t kMaxOffset = 4095;
// The 4-bit length field holds copy - 1, so copies run 3 to 16 bytes.
constexpr uint32_t kMaxCopy = 16;
constexpr uint32_t kItemsPerGroup = 16;
constexpr uint32_t kHeaderSize = 4;

inline uint32_t HashIndex(const uint8_t* p)
{
    // The key is p[0] << 8 ^ p[1] << 4 ^ p[2]; for bytes 0, 0, 1 the key is 1, and 40543 >> 4 is
    // 2533, which is the slot.
    const uint32_t key = ((((static_cast<uint32_t>(p[0]) << 4) ^ p[1]) << 4) ^ p[2]);
    return ((40543u * key) >> 4) & (kHashSize - 1);
}

// Little-endian, as the decoder reads it.
inline void StoreControl(uint8_t* at, uint32_t control)
{
    at[0] = static_cast<uint8_t>(control & 0xFF);
    at[1] = static_cast<uint8_t>((control >> 8) & 0xFF);
}

// A stream over a caller's buffer keeps its size: it can take neither a
// block nor an output whose size is then set.
bool IsFixedSize(const LMemoryStream& stream) { return dynamic_cast<const LQuoteStream*>(&stream) != nullptr; }

}  // namespace

// output holds the 4-byte header, then control slots, each followed by its items; controlAt is
// where the pending group's control word goes.
bool LZRW1Compress(const uint8_t* input, uint32_t length, uint8_t* output, uint32_t* outLength)
{
    uint32_t table[kHashSize];
    for (uint32_t& entry : table)
        entry = kNoCandidate;

    // Flag 0, meaning items follow; the stored fallback sets it to 1.
    output[0] = 0;
    output[1] = output[2] = output[3] = 0;
    uint32_t controlAt = kHeaderSize;
    // The first two bytes after the header are kept for the first control word.
    uint32_t out = kHeaderSize + 2;
    uint32_t control = 0;
    uint32_t count = 0;
    uint32_t in = 0;

    // out starts at 6, so any input of 5 bytes or fewer is stored at once; length 0 gives a 4-byte
    // block and false.
    for (;;) {
        // The overrun test runs before every pass, which writes at most 16
        // items and a control word: hence the 34 bytes of room.
        if (out > length) {
            // The stored form overwrites, from byte 4 on, any items already written.
            CopyBytes(input, output + kHeaderSize, length);
            output[0] = 1;
            *outLength = length + kHeaderSize;
            return false;
        }
        // With fewer than 256 bytes left, each pass holds one item, so the overrun test runs after
        // every item.
        const uint32_t items = length - in < 256 ? 1 : kItemsPerGroup;
        for (uint32_t item = 0; item < items; ++item) {
            const uint32_t remaining = length - in;
            // Leaves both loops, and the partial group is finished below.
            if (remaining == 0)
                goto finished;
            bool copied = false;
            // Copies are looked for only while 16 bytes remain, so the match compare never reads
            // past the input; no copy starts in the last 15 bytes.
            if (remaining >= kMaxCopy) {
                const uint32_t index = HashIndex(input + in);
                const uint32_t candidate = table[index];
                // The slot takes the current position whether or not a copy follows.
                table[index] = in;
                // Different bytes can share a slot, so the three bytes are compared, and the
                // distance must fit in 12 bits.
                if (candidate != kNoCandidate && in - candidate >= 1 && in - candidate <= kMaxOffset &&
                    input[candidate] == input[in] && input[candidate + 1] == input[in + 1] &&
                    input[candidate + 2] == input[in + 2]) {
                    uint32_t copy = 3;
                    while (copy < kMaxCopy && input[candidate + copy] == input[in + copy])
                        ++copy;
                    const uint32_t offset = in - candidate;
                    // Offset 300 (0x12C) and copy 5 give A = 0x10 + 4 = 0x14 and B = 0x2C; the
                    // decoder rebuilds 0x100 | 0x2C = 300 and 4 + 1 = 5.
                    output[out++] = static_cast<uint8_t>(((offset >> 4) & 0xF0) + (copy - 1));
                    output[out++] = static_cast<uint8_t>(offset & 0xFF);
                    in += copy;
                    // Each new bit enters at bit 15, so after 16 items the first item's bit has
                    // reached bit 0.
                    control = (control >> 1) | 0x8000;
                    copied = true;
                }
            }
            if (!copied) {
                output[out++] = input[in++];
                control >>= 1;
            }
            // A full group: its control word is stored, and two bytes are kept for the next
            // group's word.
            if (++count == kItemsPerGroup) {
                StoreControl(output + controlAt, control);
                controlAt = out;
                out += 2;
                control = 0;
                count = 0;
            }
        }
    }

finished:
    // A short group's bits sit at the top; with count 3 a shift of 13 moves them to bits 0 to 2.
    // With count 0 the word is already 0.
    control >>= kItemsPerGroup - count;
    StoreControl(output + controlAt, control);
    // A control word with no item after it is dropped.
    if (out == controlAt + 2)
        out -= 2;
    *outLength = out;
    // True only when the block is strictly shorter than the input.
    return out < length;
}

bool LZRW1Decompress(const uint8_t* block, uint32_t length, uint8_t* output, uint32_t capacity, uint32_t* outLength)
{
    *outLength = 0;
    if (length < kHeaderSize)
        return false;
    // Only flag 1 means stored; any other flag value is decoded as items.
    if (block[0] == 1) {
        const uint32_t stored = length - kHeaderSize;
        // A stored block too large for the output copies nothing, and outLength stays 0.
        if (stored <= capacity) {
            CopyBytes(block + kHeaderSize, output, stored);
            *outLength = stored;
        }
        return false;
    }

    // The three reserved bytes are skipped unread.
    uint32_t in = kHeaderSize;
    uint32_t out = 0;
    uint32_t control = 0;
    uint32_t itemsLeft = 0;
    // A last group may end before its 16 items; its remaining bits are not checked.
    while (in < length) {
        if (itemsLeft == 0) {
            if (length - in < 2)
                return false;  // the block ends inside a control word
            // Little-endian, as StoreControl writes it.
            control = block[in] | (static_cast<uint32_t>(block[in + 1]) << 8);
            in += 2;
            // A group is never written without an item: a block that ends
            // right after a control word is not one the compressor made.
            if (in == length)
                return false;
            itemsLeft = kItemsPerGroup;
            continue;
        }
        if ((control & 1) == 0) {
            // Checked before every literal, so output never goes past capacity.
            if (out >= capacity)
                return false;
            output[out++] = block[in++];
        } else {
            if (length - in < 2)
                return false;  // the block ends inside a copy item
            const uint32_t a = block[in];
            const uint32_t b = block[in + 1];
            in += 2;
            const uint32_t offset = ((a & 0xF0) << 4) | b;
            const uint32_t copy = (a & 0x0F) + 1;
            // offset > out would reach before the output start. out never exceeds capacity, so
            // capacity - out cannot wrap.
            if (offset == 0 || offset > out || copy > capacity - out)
                return false;
            // Byte by byte: the copy may overlap the bytes it produces.
            const uint32_t from = out - offset;
            // Offset 1 with copy 4 repeats the last byte four times, each read seeing the byte
            // just written.
            for (uint32_t i = 0; i < copy; ++i)
                output[out + i] = output[from + i];
            out += copy;
        }
        // The next item's bit moves to bit 0.
        control >>= 1;
        --itemsLeft;
    }
    *outLength = out;
    return true;
}

// room is computed in 64 bits, so size + 34 cannot wrap before it is compared with the 32-bit
// limit.
bool LZRW1CompressStream(LMemoryStream& source, LMemoryStream& target)
{
    const uint64_t size = source.GetSize();
    const uint64_t room = size + kLzrw1Overhead;
    if (room > UINT32_MAX || IsFixedSize(target))
        return false;
    // The target only grows; a larger target keeps its extra bytes until SetSize cuts it to the
    // block.
    if (target.GetSize() < room)
        target.SetSize(room);
    // An empty source may have no memory; with length 0 the compressor reads nothing, so any valid
    // address does.
    static const uint8_t kNothing = 0;
    const uint8_t* input = size != 0 ? source.GetMemory() : &kNothing;
    uint32_t blockLength = 0;
    if (!LZRW1Compress(input, static_cast<uint32_t>(size), target.GetMemory(), &blockLength))
        return false;
    // Cuts the target from the enlarged room down to the block.
    target.SetSize(blockLength);
    return true;
}

// The target's current size is the capacity handed to LZRW1Decompress.
bool LZRW1DecompressStream(LMemoryStream& source, LMemoryStream& target)
{
    const uint64_t length = source.GetSize();
    const uint64_t capacity = target.GetSize();
    if (length > UINT32_MAX || capacity > UINT32_MAX || IsFixedSize(target))
        return false;
    // With capacity 0 nothing is written through this byte: a literal fails the capacity check, a
    // copy fails offset > out, and a stored copy has count 0.
    uint8_t nothing = 0;
    const uint8_t* block = length != 0 ? source.GetMemory() : &nothing;
    uint8_t* output = capacity != 0 ? target.GetMemory() : &nothing;
    uint32_t produced = 0;
    if (!LZRW1Decompress(block, static_cast<uint32_t>(length), output, static_cast<uint32_t>(capacity), &produced))
        return false;
    // Only on success does the size shrink to the bytes produced.
    target.SetSize(produced);
    return true;
}
