// The two halves of a packed 32-bit coordinate pair, as mouse messages carry
// their position: the first value in the low 16 bits and the second in the
// high 16 bits, each a signed 16-bit number.
#pragma once

#include <cstdint>

constexpr int PackedLow(uint32_t packed) { return static_cast<int16_t>(packed & 0xFFFFu); }

constexpr int PackedHigh(uint32_t packed) { return static_cast<int16_t>(packed >> 16); }
