// The automation value: a 16-byte tagged union, its lifetime functions and the
// conversion between its types.
//
// Ownership: a VT_BSTR value owns its text and a VT_ARRAY | VT_UI1 value owns
// its array; VariantClear frees them and VariantCopy duplicates them. Values
// with VT_BYREF point at storage they do not own. There are no objects on
// this platform: VT_DISPATCH and VT_UNKNOWN hold a null pointer at most and
// nothing is ever released through them. VT_VARIANT without VT_BYREF is
// copied bit for bit (the library's own kinds use it as a marker), as is
// VT_LPSTR, which owns nothing.
#pragma once

#include "platform/ole/Bstr.h"
#include "platform/ole/OleTypes.h"
#include "platform/ole/SafeArray.h"

#include <bit>
#include <cstddef>
#include <type_traits>

struct IUnknown;
struct IDispatch;

struct VARIANT {
    union {
        struct {
            VARTYPE vt;
            WORD wReserved1;
            WORD wReserved2;
            WORD wReserved3;
            union {
                LONGLONG llVal;
                LONG lVal;
                BYTE bVal;
                SHORT iVal;
                FLOAT fltVal;
                DOUBLE dblVal;
                VARIANT_BOOL boolVal;
                SCODE scode;
                CY cyVal;
                DATE date;
                BSTR bstrVal;
                IUnknown* punkVal;
                IDispatch* pdispVal;
                SAFEARRAY* parray;
                CHAR cVal;
                USHORT uiVal;
                ULONG ulVal;
                ULONGLONG ullVal;
                INT intVal;
                UINT uintVal;
                char* pszVal;
                BYTE* pbVal;
                SHORT* piVal;
                LONG* plVal;
                LONGLONG* pllVal;
                FLOAT* pfltVal;
                DOUBLE* pdblVal;
                VARIANT_BOOL* pboolVal;
                SCODE* pscode;
                CY* pcyVal;
                DATE* pdate;
                BSTR* pbstrVal;
                IUnknown** ppunkVal;
                IDispatch** ppdispVal;
                SAFEARRAY** pparray;
                VARIANT* pvarVal;
                DECIMAL* pdecVal;
                CHAR* pcVal;
                USHORT* puiVal;
                ULONG* pulVal;
                ULONGLONG* pullVal;
                INT* pintVal;
                UINT* puintVal;
                void* byref;
            };
        };
        DECIMAL decVal;  // over all 16 bytes; its first word is vt
    };
};

using VARIANTARG = VARIANT;

static_assert(std::endian::native == std::endian::little, "the value layout is little-endian");
static_assert(sizeof(DECIMAL) == 16 && offsetof(DECIMAL, scale) == 2 && offsetof(DECIMAL, sign) == 3 &&
              offsetof(DECIMAL, Hi32) == 4 && offsetof(DECIMAL, Lo64) == 8);
static_assert(sizeof(CY) == 8);
static_assert(sizeof(VARIANT) == 16 && alignof(VARIANT) == 8);
static_assert(offsetof(VARIANT, vt) == 0 && offsetof(VARIANT, wReserved1) == 2 && offsetof(VARIANT, llVal) == 8 &&
              offsetof(VARIANT, bstrVal) == 8 && offsetof(VARIANT, decVal) == 0);
static_assert(std::is_trivially_copyable_v<VARIANT> && std::is_standard_layout_v<VARIANT>);

// All 16 bytes zero: VT_EMPTY.
void VariantInit(VARIANT* value);

// Frees what the value owns and leaves it VT_EMPTY with all 16 bytes zero.
// DISP_E_BADVARTYPE for a type code this layer does not know and
// DISP_E_ARRAYISLOCKED for an accessed array; the value is unchanged then.
HRESULT VariantClear(VARIANT* value);

// Clears dest, then makes it a deep copy of source (a text duplicated by its
// byte length, embedded NULs included; an array through SafeArrayCopy; every
// other type bit for bit, VT_BYREF values as the reference). A source with an
// unknown type code gives DISP_E_BADVARTYPE and leaves dest unchanged; when
// memory runs out dest is left VT_EMPTY (E_OUTOFMEMORY). Copying a value onto
// itself does nothing.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);

// As VariantCopy, but a VT_BYREF source is copied as the value it points at.
// A VT_VARIANT | VT_BYREF source yields a copy of the pointed-at value, itself
// dereferenced once more when it is a reference to anything but a variant;
// a reference to a variant reference, or a null reference, is E_INVALIDARG.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* source);

// Flags of VariantChangeType. Only VARIANT_ALPHABOOL changes a result (a
// boolean becomes "True" or "False" rather than "-1" or "0"); the others are
// accepted (there are no objects and no user locale settings here).
constexpr USHORT VARIANT_NOVALUEPROP = 0x1;
constexpr USHORT VARIANT_ALPHABOOL = 0x2;
constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x4;
constexpr USHORT VARIANT_LOCALBOOL = 0x10;

// Converts source to type vt and stores the result in dest, which may be the
// same value; a VT_BYREF source is converted as the value it points at.
// Targets: VT_BOOL, VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_INT, VT_UI4,
// VT_UINT, VT_I8, VT_UI8, VT_R4, VT_R8, VT_CY, VT_DATE, VT_DECIMAL and
// VT_BSTR; a target equal to the source's type copies it. The rules:
//  - VT_EMPTY is 0, false, day 0.0 and the empty text.
//  - VT_NULL, VT_ERROR, VT_DISPATCH, VT_UNKNOWN and arrays: DISP_E_TYPEMISMATCH.
//    VT_VARIANT, VT_LPSTR and unknown codes: DISP_E_BADVARTYPE.
//  - Integers are exact; a value outside the target's range is
//    DISP_E_OVERFLOW. Floats, dates, currency and decimals round half to
//    even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2) before the range check; NaN and
//    infinities overflow. Currency and decimals are exact to the last digit.
//  - A boolean true is -1 (VARIANT_TRUE); to unsigned targets it keeps its
//    bits (255, 65535, ...). Any non-zero number is true.
//  - To VT_R4 and VT_DATE: DISP_E_OVERFLOW outside the float range or the day
//    count range (-657435.0, 2958466.0).
//  - To VT_DECIMAL from R8 and DATE: the value's 15 significant digits; from
//    R4: 7; at most 28 decimal places; overflow from 2^96 on.
//  - Texts to numbers, in the C locale: blanks trimmed, an optional sign,
//    digits with ',' allowed between digits of the whole part, an optional
//    '.' fraction, an optional exponent (e or E, optional sign, digits); or
//    &H / &O followed by hexadecimal / octal digits (an unsigned 64-bit
//    value). Anything else is DISP_E_TYPEMISMATCH. The number is exact, so
//    "2.5" rounds as 2.5 does. To VT_BOOL also "true" and "false" in any
//    ASCII case; the empty text is DISP_E_TYPEMISMATCH. To VT_DATE: the text
//    parser VarDateFromStr.
//  - To VT_BSTR: integers in decimal; VT_R8 as "%.15G" and VT_R4 as "%.7G"
//    ("0.1", "1E+20", "1.5E-07"; "-0" is "0"; "inf", "-inf", "nan");
//    currency and decimals exactly, without an exponent or trailing zeros
//    ("1.2345", "-15", "0.5"); booleans "-1" / "0"; dates as
//    "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD" when the time is midnight and
//    "HH:MM:SS" on day 0 (1899-12-30), read back by VarDateFromStr.
// dest is unchanged on failure. E_INVALIDARG for null pointers and invalid
// decimals (scale above 28, sign other than 0 or DECIMAL_NEG).
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, USHORT flags, VARTYPE vt);

// The same; the locale id is ignored.
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* source, LCID lcid, USHORT flags, VARTYPE vt);
