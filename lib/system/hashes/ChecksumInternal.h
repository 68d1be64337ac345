// The update functions of the 32-bit checksum, for the tests that check each
// against the portable one; other callers use Checksum.h, which picks one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace checksum {

// The running value after feeding length bytes (the contract of
// UpdateCRC32).
using UpdateFunction = uint32_t (*)(const uint8_t* data, size_t length, uint32_t value);

// Plain C++, on every processor.
uint32_t PortableUpdate(const uint8_t* data, size_t length, uint32_t value);

// Every vector form the processor runs (checked with cpuid once), fastest
// first, each with a short name; empty when it runs none.
const std::vector<std::pair<const char*, UpdateFunction>>& VectorUpdatesPresent();

}  // namespace checksum
