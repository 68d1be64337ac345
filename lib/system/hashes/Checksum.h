// The library's 32-bit checksum over buffers and streams.
//
// The checksum runs the reflected CRC-32 table (polynomial 0xEDB88320, the
// table of IEEE 802.3) most significant byte first, with no initial and no
// final inversion: for each byte b, value = ((value << 8) | b) ^ table[value >>
// 24]. It is therefore not the standard CRC-32 value, and it must never be
// replaced by it: stored checksums and the machine code depend on it. The
// first four bytes of the data pass through unchanged ("abc" gives
// 0x00616263, "123456789" gives 0x4D3A139E).
#pragma once

#include <cstddef>
#include <cstdint>

class LStream;

// The 256-entry table the checksum steps through.
const uint32_t* GetCRC32Table();

// The running value after feeding length bytes; null data with length 0
// returns value unchanged.
uint32_t UpdateCRC32(const void* data, size_t length, uint32_t value);

// UpdateCRC32 from 0. 0 doubles as the error value: a result of 0 (also the
// genuine checksum of empty data) logs "Read data generate a CRC32 checksum
// error." under "GenerateCRC32" and is returned as 0.
uint32_t GenerateCRC32(const void* data, size_t length);

// The checksum of count bytes of a stream from its position; count 0 rewinds
// the stream and takes all of it. A range past the end is cut at the end. A
// memory stream is summed in place and keeps its position; any other stream
// is read in 64 KiB pieces and put back at the position it had before the
// reads (0 when count was 0). Positions and counts are 64-bit. No stream, an
// empty range and a result of 0 log the error entry above and give 0.
uint32_t GenerateCRC32(LStream* stream, uint64_t count);
