/*
 * Keeps byte arrays as a heap header plus a separate calloc'd data block, with one bound and
 * one-byte elements. Make builds every array, for creation and for copying alike, and destroy
 * frees both blocks. Access and unaccess move a lock count that destroy checks, so every access
 * must be undone before the array can be freed. Both bound queries read the single bound record.
 */
#include "platform/ole/SafeArray.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The sum is done in 64 bits so it cannot wrap: lower bound 2147483647 with 2 elements gives
// 2147483648 and is refused, and INT32_MIN with 0 elements gives INT32_MIN - 1, also refused.
bool UpperBoundFits(LONG lowerBound, ULONG elements)
{
    const int64_t upper = static_cast<int64_t>(lowerBound) + elements - 1;
    return upper >= INT32_MIN && upper <= INT32_MAX;
}

// The data block is never empty, so that the data pointer is never null.
SAFEARRAY* Make(LONG lowerBound, ULONG elements, const void* source)
{
    if (!UpperBoundFits(lowerBound, elements))
        return nullptr;
    // calloc(0, 1) may return null, which the check below would take as running out of memory.
    void* data = std::calloc(elements == 0 ? 1 : elements, 1);
    if (data == nullptr)
        return nullptr;
    // nothrow new keeps a failed header allocation a null result like the others; the data block
    // is freed so nothing is left behind.
    SAFEARRAY* array = new (std::nothrow) SAFEARRAY{};
    if (array == nullptr) {
        std::free(data);
        return nullptr;
    }
    // Bytes are copied only when there is a source; cLocks and fFeatures stay zero from the
    // value-initialised header.
    if (source != nullptr && elements > 0)
        std::memcpy(data, source, elements);
    array->cDims = 1;
    array->cbElements = 1;
    array->pvData = data;
    array->rgsabound[0] = SAFEARRAYBOUND{elements, lowerBound};
    return array;
}

HRESULT GetBound(const SAFEARRAY* array, UINT dim, bool upper, LONG* bound)
{
    if (array == nullptr || bound == nullptr)
        return E_INVALIDARG;
    // Only dimension 1 exists, so dimension 0 is refused as well.
    if (dim != 1)
        return DISP_E_BADINDEX;
    // The upper bound is widened to 64 bits before the sum; for an empty array it is one below the
    // lower bound, so lower bound 0 gives -1.
    const SAFEARRAYBOUND& b = array->rgsabound[0];
    *bound = upper ? static_cast<LONG>(static_cast<int64_t>(b.lLbound) + b.cElements - 1) : b.lLbound;
    return S_OK;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds)
{
    // Any other element type, dimension count or missing bounds gives null, indistinguishable from
    // running out of memory.
    if (vt != VT_UI1 || dims != 1 || bounds == nullptr)
        return nullptr;
    return Make(bounds[0].lLbound, bounds[0].cElements, nullptr);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements)
{
    const SAFEARRAYBOUND bound{elements, lowerBound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array)
{
    if (array == nullptr)
        return S_OK;
    // A locked array is left intact and nothing is freed.
    if (array->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    std::free(array->pvData);
    delete array;
    return S_OK;
}

HRESULT SafeArrayCopy(const SAFEARRAY* source, SAFEARRAY** copy)
{
    if (copy == nullptr)
        return E_INVALIDARG;
    *copy = nullptr;
    if (source == nullptr)
        return S_OK;
    // The copy takes the source's bounds and bytes but not its lock count, so it starts unlocked.
    SAFEARRAY* made = Make(source->rgsabound[0].lLbound, source->rgsabound[0].cElements, source->pvData);
    if (made == nullptr)
        return E_OUTOFMEMORY;
    made->fFeatures = source->fFeatures;
    *copy = made;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data)
{
    if (array == nullptr || data == nullptr)
        return E_INVALIDARG;
    // Refusing to wrap the count keeps a locked array from looking unlocked.
    if (array->cLocks == UINT32_MAX)
        return E_UNEXPECTED;
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array)
{
    if (array == nullptr)
        return E_INVALIDARG;
    // An unaccess without a matching access is refused rather than wrapping the count to
    // UINT32_MAX.
    if (array->cLocks == 0)
        return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayGetLBound(const SAFEARRAY* array, UINT dim, LONG* bound) { return GetBound(array, dim, false, bound); }

HRESULT SafeArrayGetUBound(const SAFEARRAY* array, UINT dim, LONG* bound) { return GetBound(array, dim, true, bound); }

UINT SafeArrayGetDim(const SAFEARRAY* array) { return array == nullptr ? 0 : array->cDims; }
