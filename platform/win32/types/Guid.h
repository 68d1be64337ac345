// Globally unique identifiers: random (version 4) 128-bit values from the
// kernel's random source.
#pragma once

#include "platform/win32/types/Types.h"

// The fields in the order of the identifier's text form; Data1 holds the
// first four bytes of the value most significant first, Data2 and Data3 the
// next two pairs, Data4 the last eight bytes as they are.
struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};

// Fills *guid with a new random identifier: 122 random bits, the version
// nibble 4 (Data3 0x4xxx) and the variant bits 10 (Data4[0] 0x80..0xBF).
// S_OK on success; 0x80070057 (invalid argument) for a null pointer and
// 0x80004005 (failure) when no random bytes can be had.
HRESULT CoCreateGuid(GUID* guid);
