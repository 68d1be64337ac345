// The two block functions of SHA-1, for the tests that check each against
// the same vectors; other callers use Sha1.h, which picks one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sha1 {

// Runs the 80 rounds over each of blocks consecutive 64-byte blocks.
using BlocksFunction = void (*)(uint32_t state[5], const uint8_t* data, size_t blocks);

// Plain C++, on every processor.
void PortableBlocks(uint32_t state[5], const uint8_t* data, size_t blocks);
// The processor's SHA extensions (checked with cpuid once); NULL when it has
// none.
BlocksFunction ShaExtensionBlocksIfPresent();

}  // namespace sha1
