// The LZRW1 codec, buffer to buffer and memory stream to memory stream.
//
// A block starts with a flag byte (0: items follow, 1: the input follows
// unchanged) and three reserved bytes, written as 0 and ignored when read.
// Items come in groups: a 16-bit little-endian control word, then up to 16
// items, bit 0 describing the first. A 0 bit is a literal byte; a 1 bit a copy
// of two bytes A, B: offset ((A & 0xF0) << 4) | B (1..4095) back from the end
// of the output, length (A & 0x0F) + 1. The uncompressed length is not
// stored; the caller keeps it.
#pragma once

#include <cstddef>
#include <cstdint>

class LMemoryStream;

// The most LZRW1Compress writes beyond the input length: 4 header bytes, and
// up to 16 items of 2 bytes and one control word past the overrun test.
constexpr uint32_t kLzrw1Overhead = 34;

// Compresses length bytes into output, which must hold length + 34 bytes.
// True when the block is shorter than the input. When the output would grow
// past the input length the attempt is abandoned: the input is stored after a
// flag-1 header (length + 4 bytes) and the result is false. The block is
// complete and valid in both cases; outLength receives its length.
bool LZRW1Compress(const uint8_t* input, uint32_t length, uint8_t* output, uint32_t* outLength);

// Decompresses a block into output, which holds capacity bytes; outLength
// receives the bytes produced (0 for a bad block). False, without reading or writing outside the
// buffers, for a block shorter than 4 bytes, a block that ends inside a
// control word or an item, a copy reaching before the start of the output,
// and output beyond the capacity. A flag-1 block is copied out (length - 4
// bytes, when they fit) and also gives false.
bool LZRW1Decompress(const uint8_t* block, uint32_t length, uint8_t* output, uint32_t capacity, uint32_t* outLength);

// Compresses the whole memory of source (its size, whatever its position)
// into target's memory from its first byte. The target is first enlarged to
// source size + 34 bytes when it is smaller. On success its size becomes the
// block length; on failure (the data does not shrink) it keeps the enlarged
// size and holds the abandoned attempt. A target over a fixed buffer (a
// quote stream) is refused before anything is written.
bool LZRW1CompressStream(LMemoryStream& source, LMemoryStream& target);

// Decompresses the whole memory of source as one block into target's memory
// from its first byte; target's size is the capacity, so the caller sets it
// to the uncompressed length first. On success the size becomes the output
// length; on failure (a flag-1 block included) the size stays. A target
// over a fixed buffer is refused before anything is written.
bool LZRW1DecompressStream(LMemoryStream& source, LMemoryStream& target);
