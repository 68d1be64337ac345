// Length-prefixed UTF-16 texts. A BSTR points at the first unit; the four
// bytes before it hold the text's length in bytes, and a NUL unit follows the
// text. A null BSTR is the empty text everywhere in this layer.
#pragma once

#include "platform/ole/OleTypes.h"

using BSTR = char16_t*;

// A copy of a NUL-terminated text; null for a null text or when memory runs out.
BSTR SysAllocString(const char16_t* text);

// length units copied from text (embedded NULs included), or length zero units
// when text is null; null when memory runs out or the size does not fit.
BSTR SysAllocStringLen(const char16_t* text, UINT length);

// byteLength bytes copied from bytes (or zeros when bytes is null), followed by
// a NUL unit; the length prefix counts the bytes, so it may be odd.
BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength);

// Frees a BSTR made by the functions above; null is allowed.
void SysFreeString(BSTR text);

// The length in units (the byte length halved) and in bytes; 0 for null.
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
