// The scalar types, result codes and flags of the OLE automation layer.
// Written by hand from what the system uses; nothing here comes from a
// platform SDK.
#pragma once

#include "platform/win32/types/Types.h"

#include <cstdint>

using SCODE = int32_t;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using FLOAT = float;
using DOUBLE = double;
using CHAR = char;

// A date is a day count since 1899-12-30 00:00 whose fraction is the time of
// day; below 0 the whole part counts days backwards and the absolute fraction
// still counts forwards from that day's midnight.
using DATE = double;

// Type codes of automation values.
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I2 = 2;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_R4 = 4;
constexpr VARTYPE VT_R8 = 5;
constexpr VARTYPE VT_CY = 6;
constexpr VARTYPE VT_DATE = 7;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_DISPATCH = 9;
constexpr VARTYPE VT_ERROR = 10;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_VARIANT = 12;
constexpr VARTYPE VT_UNKNOWN = 13;
constexpr VARTYPE VT_DECIMAL = 14;
constexpr VARTYPE VT_I1 = 16;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_UI2 = 18;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_I8 = 20;
constexpr VARTYPE VT_UI8 = 21;
constexpr VARTYPE VT_INT = 22;
constexpr VARTYPE VT_UINT = 23;
constexpr VARTYPE VT_LPSTR = 30;
constexpr VARTYPE VT_ARRAY = 0x2000;
constexpr VARTYPE VT_BYREF = 0x4000;
constexpr VARTYPE VT_TYPEMASK = 0x0FFF;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Currency: a 64-bit count of ten-thousandths.
struct CY {
    LONGLONG int64;
};

// A 96-bit unsigned magnitude (Hi32:Lo64) scaled by 10^-scale, with a sign
// byte (DECIMAL_NEG for negative). The first word is unused, so a DECIMAL can
// overlay a whole VARIANT with that word standing in for the type code.
struct DECIMAL {
    USHORT wReserved;
    BYTE scale;
    BYTE sign;
    ULONG Hi32;
    ULONGLONG Lo64;
};

constexpr BYTE DECIMAL_NEG = 0x80;
constexpr BYTE DECIMAL_MAX_SCALE = 28;

// Result codes.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

namespace ole {
constexpr HRESULT ResultCode(uint32_t code) { return static_cast<HRESULT>(code); }
}  // namespace ole

constexpr HRESULT E_UNEXPECTED = ole::ResultCode(0x8000FFFFu);
constexpr HRESULT E_NOTIMPL = ole::ResultCode(0x80004001u);
constexpr HRESULT E_POINTER = ole::ResultCode(0x80004003u);
constexpr HRESULT E_FAIL = ole::ResultCode(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = ole::ResultCode(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = ole::ResultCode(0x80070057u);
constexpr HRESULT DISP_E_TYPEMISMATCH = ole::ResultCode(0x80020005u);
constexpr HRESULT DISP_E_BADVARTYPE = ole::ResultCode(0x80020008u);
constexpr HRESULT DISP_E_OVERFLOW = ole::ResultCode(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = ole::ResultCode(0x8002000Bu);
constexpr HRESULT DISP_E_ARRAYISLOCKED = ole::ResultCode(0x8002000Du);

// Locale ids and flags. The layer's conversions use fixed, locale-independent
// rules, so these are accepted and otherwise ignored.
constexpr LCID LOCALE_USER_DEFAULT = 0x400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x800;
constexpr ULONG LOCALE_NOUSEROVERRIDE = 0x80000000u;

// Flags of the text-to-date conversion.
constexpr ULONG VAR_TIMEVALUEONLY = 0x1;
constexpr ULONG VAR_DATEVALUEONLY = 0x2;
