// Access to memory shared with other processes that may shrink it.
//
// The object behind a shared mapping can be cut short by any process that
// holds it; touching a page past its new end raises SIGBUS. Each function
// here touches the mapping only under a SIGBUS handler confined to that one
// access on the calling thread, and turns such a fault into a false result.
// A SIGBUS anywhere else keeps its usual effect.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win32 {

bool CopyFromMapping(void* to, const void* from, size_t bytes);
bool CopyToMapping(void* to, const void* from, size_t bytes);
bool FillMapping(void* to, unsigned char value, size_t bytes);

// 32-bit words of the mapping (4-byte aligned), as lock-free atomics:
// acquire loads, release stores, and a compare-exchange with both.
bool LoadMappedWord(const uint32_t* word, uint32_t& value);
bool StoreMappedWord(uint32_t* word, uint32_t value);
// Stores desired when the word holds expected; swapped tells whether it did,
// and expected receives the value seen.
bool ExchangeMappedWord(uint32_t* word, uint32_t& expected, uint32_t desired, bool& swapped);

}  // namespace win32
