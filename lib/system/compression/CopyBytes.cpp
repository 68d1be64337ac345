/*
 * Wraps memcpy so that a zero count never passes its pointers on.
 */
#include "lib/system/compression/CopyBytes.h"

#include <cstring>

void CopyBytes(const void* source, void* destination, size_t count)
{
    if (count != 0)
        std::memcpy(destination, source, count);
}
