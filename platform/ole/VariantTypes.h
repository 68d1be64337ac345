// Which type codes a value may carry, shared by the lifetime functions and
// the conversion.
#pragma once

#include "platform/ole/OleTypes.h"

#include <cstddef>

namespace ole {

// The size of the payload that a VT_BYREF of this base type points at; 0 for
// a base type that cannot be referenced.
size_t ReferencedSize(VARTYPE base);

// True for every type code a value may carry: the plain codes 0..23 but 15,
// VT_LPSTR, VT_ARRAY | VT_UI1, and VT_BYREF over a referencable base type or
// over VT_ARRAY | VT_UI1.
bool IsValidType(VARTYPE vt);

}  // namespace ole
