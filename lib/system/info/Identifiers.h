// Identifiers and small hash numbers: a GUID as text, and two polynomial
// hashes of a byte buffer or a text as a point.
#pragma once

#include "lib/base/text/LString.h"
#include "lib/base/geometry/LPoint.h"
#include "platform/win32/types/Guid.h"

#include <cstddef>

// A new random GUID as 36 lower-case characters in the groups 8-4-4-4-12
// ("%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x"), no braces. The
// generator is asked again until it succeeds.
LStringA CreateGuidString();
// The text form CreateGuidString gives a GUID.
LStringA GuidToString(const GUID& guid);

// Each byte taken as a signed 8-bit value: x = (h = h * 31 + c) mod 101 and
// y = (g = g * 37 + c) mod 103, in wrapping 32-bit arithmetic, each remainder
// made non-negative. An empty buffer gives (0, 0).
LPoint HashBuffer(const void* data, size_t length);
// HashBuffer over the code page 54936 form of the first count characters of
// text; count is clipped to the text's length (up to its NUL), a negative
// count or a null text counting as empty.
LPoint HashString(const char16_t* text, int count);
