/*
 * Implements the lifetime of automation values: initialising zeroes all 16 bytes, clearing frees
 * the owned text or byte array, and copying duplicates them. IsValidType is the gate every entry
 * point passes first, and ReferencedSize tells how many bytes a reference's target holds. CopyInto
 * does the deep copy of a plain value; CopyReferenced reads a reference's target into a temporary
 * plain value and hands it to CopyInto, so VariantCopyInd follows the same ownership rules as
 * VariantCopy.
 */
#include "platform/ole/Variant.h"

#include "platform/ole/VariantTypes.h"

#include <cstring>

namespace ole {

// Bytes read through a reference of each base type; 0 marks a base that cannot be referenced,
// which IsValidType uses to reject it.
size_t ReferencedSize(VARTYPE base)
{
    switch (base) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
        return 8;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return sizeof(void*);
    case VT_DECIMAL:
        return sizeof(DECIMAL);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

bool IsValidType(VARTYPE vt)
{
    // A reference is valid only when its base is the byte array or has a referenced size, so
    // VT_BYREF | VT_EMPTY is refused.
    if (vt & VT_BYREF) {
        const VARTYPE base = static_cast<VARTYPE>(vt & ~VT_BYREF);
        return base == (VT_ARRAY | VT_UI1) || ReferencedSize(base) != 0;
    }
    if (vt == (VT_ARRAY | VT_UI1) || vt == VT_LPSTR)
        return true;
    // Plain codes 0 to VT_UINT are accepted except 15, the gap between VT_DECIMAL and VT_I1;
    // everything above, apart from the two codes handled just before, is invalid.
    return vt <= VT_UINT && vt != 15;
}

namespace {

// Makes dest a copy of source, which dest does not alias; dest is VT_EMPTY
// before and stays so on failure.
HRESULT CopyInto(VARIANT* dest, const VARIANT* source)
{
    switch (source->vt) {
    case VT_BSTR:
        if (source->bstrVal != nullptr) {
            BSTR copy = SysAllocStringByteLen(reinterpret_cast<const char*>(source->bstrVal),
                                              SysStringByteLen(source->bstrVal));
            if (copy == nullptr)
                return E_OUTOFMEMORY;
            *dest = *source;
            dest->bstrVal = copy;
            return S_OK;
        }
        // A null text falls through to the bitwise copy and gives another null VT_BSTR.
        break;
    case VT_ARRAY | VT_UI1: {
        SAFEARRAY* copy = nullptr;
        // A null source array yields a null copy with S_OK, so an array value without an array
        // copies as such.
        const HRESULT hr = SafeArrayCopy(source->parray, &copy);
        if (FAILED(hr))
            return hr;
        *dest = *source;
        dest->parray = copy;
        return S_OK;
    }
    default:
        break;
    }
    *dest = *source;
    return S_OK;
}

// Copies the value a reference points at into dest (VT_EMPTY before).
HRESULT CopyReferenced(VARIANT* dest, const VARIANT* source)
{
    const VARTYPE base = static_cast<VARTYPE>(source->vt & ~VT_BYREF);
    if (source->byref == nullptr)
        return E_INVALIDARG;
    // A variant reference is followed to its target, and a target that is itself a reference is
    // followed once more; a second variant reference is refused, which bounds the recursion at two
    // levels.
    if (base == VT_VARIANT) {
        const VARIANT* inner = source->pvarVal;
        if (inner->vt == (VT_VARIANT | VT_BYREF))
            return E_INVALIDARG;
        if (!IsValidType(inner->vt))
            return DISP_E_BADVARTYPE;
        return (inner->vt & VT_BYREF) ? CopyReferenced(dest, inner) : CopyInto(dest, inner);
    }
    VARIANT value;
    VariantInit(&value);
    // Decimals fill all 16 bytes and arrays are read through their pointer type; other bases are
    // copied by their size into the low bytes of the payload, which VariantInit has zeroed.
    if (base == VT_DECIMAL)
        value.decVal = *source->pdecVal;
    else if (base == (VT_ARRAY | VT_UI1))
        value.parray = *source->pparray;
    else
        std::memcpy(&value.llVal, source->byref, ReferencedSize(base));
    // vt is set after the copy because a decimal overwrites the first word.
    value.vt = base;
    return CopyInto(dest, &value);
}

}  // namespace

}  // namespace ole

void VariantInit(VARIANT* value)
{
    // A null pointer is ignored.
    if (value != nullptr)
        std::memset(static_cast<void*>(value), 0, sizeof(VARIANT));
}

HRESULT VariantClear(VARIANT* value)
{
    if (value == nullptr)
        return E_INVALIDARG;
    // Validation comes before anything is freed, so an unknown code leaves the value as it was.
    if (!ole::IsValidType(value->vt))
        return DISP_E_BADVARTYPE;
    if (value->vt == VT_BSTR) {
        SysFreeString(value->bstrVal);
    } else if (value->vt == (VT_ARRAY | VT_UI1)) {
        const HRESULT hr = SafeArrayDestroy(value->parray);
        if (FAILED(hr))
            return hr;
    }
    VariantInit(value);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source)
{
    if (dest == nullptr || source == nullptr)
        return E_INVALIDARG;
    // Returning early matters: clearing dest first would free the very text or array about to be
    // copied.
    if (dest == source)
        return S_OK;
    if (!ole::IsValidType(source->vt))
        return DISP_E_BADVARTYPE;
    const HRESULT hr = VariantClear(dest);
    if (FAILED(hr))
        return hr;
    return ole::CopyInto(dest, source);
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* source)
{
    if (dest == nullptr || source == nullptr)
        return E_INVALIDARG;
    // A plain value takes the VariantCopy path, self-copy check included.
    if (!(source->vt & VT_BYREF))
        return VariantCopy(dest, source);
    if (!ole::IsValidType(source->vt))
        return DISP_E_BADVARTYPE;
    // The referenced value is copied aside first: it may live in dest itself.
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = ole::CopyReferenced(&copy, source);
    if (FAILED(hr))
        return hr;
    // If clearing dest fails, as for a locked array, the copy already made is freed and dest keeps
    // its old value.
    hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *dest = copy;
    return S_OK;
}
