// The plain memory copy the hash and compression code share.
#pragma once

#include <cstddef>

// Copies count bytes from source to destination; the two must not overlap.
// count 0 copies nothing (the pointers may then be null).
void CopyBytes(const void* source, void* destination, size_t count);
