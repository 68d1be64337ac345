// Values built from raw automation values, as other parts of the system and
// the automation layer hand them over, and the result code of a failed
// conversion.
#pragma once

#include "lib/core/variants/LVariant.h"
#include "platform/ole/OleException.h"

#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

namespace lvariant_test {

// A value of type vt whose 8-byte value field holds bits.
inline LVariant Raw(VARTYPE vt, uint64_t bits)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    v.ullVal = bits;
    return LVariant(v);
}

inline LVariant RawDouble(VARTYPE vt, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return Raw(vt, bits);
}

inline LVariant Decimal(uint64_t lo64, uint32_t hi32, uint8_t scale, bool negative)
{
    VARIANT v;
    VariantInit(&v);
    v.decVal.scale = scale;
    v.decVal.sign = negative ? DECIMAL_NEG : 0;
    v.decVal.Hi32 = hi32;
    v.decVal.Lo64 = lo64;
    v.vt = VT_DECIMAL;
    return LVariant(v);
}

// Rectangles and sizes have no equality of their own.
inline std::tuple<int, int, int, int> Edges(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
inline std::pair<int, int> Extent(const SIZE& s) { return {s.cx, s.cy}; }

// The GetType of each value of a list.
template <typename List>
std::vector<uint16_t> Types(const List& list)
{
    std::vector<uint16_t> types;
    for (const LVariant& v : list)
        types.push_back(v.GetType());
    return types;
}

// The result code an automation failure inside f carried; S_OK when f did
// not throw one.
template <typename F>
HRESULT ThrownCode(F f)
{
    try {
        f();
    } catch (const ole::OleException& e) {
        return e.m_sc;
    }
    return S_OK;
}

}  // namespace lvariant_test
