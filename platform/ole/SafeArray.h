// One-dimensional arrays of bytes, the only safe arrays the system makes
// (VT_ARRAY | VT_UI1 values). Every other element type or dimension count is
// refused.
#pragma once

#include "platform/ole/OleTypes.h"

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

// A zeroed array of bounds[0].cElements bytes; null unless vt is VT_UI1 and
// dims is 1, when the upper bound would not fit a LONG, or when memory runs out.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);

// Frees the array and its data; DISP_E_ARRAYISLOCKED while its data is
// accessed. A null array is S_OK.
HRESULT SafeArrayDestroy(SAFEARRAY* array);

// A deep copy with the same bounds, unlocked; a null source gives a null copy.
HRESULT SafeArrayCopy(const SAFEARRAY* source, SAFEARRAY** copy);

// Locks the array and gives its data (never null, also for no elements);
// each access is paired with one unaccess.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);

// Bounds of dimension 1 (the only one); DISP_E_BADINDEX for another.
HRESULT SafeArrayGetLBound(const SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(const SAFEARRAY* array, UINT dim, LONG* bound);

// The number of dimensions: 1, or 0 for a null array.
UINT SafeArrayGetDim(const SAFEARRAY* array);
