// The conversion between automation types. Every source is first read into
// one of two forms, an exact decimal number (integers, booleans, currency,
// decimals, number texts) or a double (floats and dates), and every target
// is made from those two forms; the rules are listed in Variant.h.
#include "platform/ole/AsciiText.h"
#include "platform/ole/Calendar.h"
#include "platform/ole/DateParts.h"
#include "platform/ole/DecimalNumber.h"
#include "platform/ole/Variant.h"
#include "platform/ole/VariantTypes.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace ole {

namespace {

// kMaxDecimalMagnitude is 2^96 - 1, the largest magnitude a DECIMAL holds.
constexpr uint128 kOne = 1;
constexpr uint128 kMaxDecimalMagnitude = (kOne << 96) - 1;

// The source of a conversion, read into one of the two numeric forms.
struct Number {
    // Which of the two forms holds the value; VT_EMPTY reads nothing and leaves the exact form at
    // its default.
    bool isDouble = false;
    double value = 0;                // with isDouble
    int significantDigits = 15;      // with isDouble: 15 for R8 and DATE, 7 for R4
    DecimalNumber exact;             // without isDouble
    // Remembered so unsigned targets can reuse the raw bits and text targets can print a word.
    std::optional<int16_t> boolean;  // the source was a boolean (its 16 bits)
};

// Signedness and width in bits of an integer target, from which its limits are derived.
struct IntegerTarget {
    bool isSigned;
    int bits;
};

// VT_INT and VT_UINT are treated as 32 bits; false for every non-integer type.
bool GetIntegerTarget(VARTYPE vt, IntegerTarget* target)
{
    switch (vt) {
    case VT_I1:
        *target = {true, 8};
        return true;
    case VT_UI1:
        *target = {false, 8};
        return true;
    case VT_I2:
        *target = {true, 16};
        return true;
    case VT_UI2:
        *target = {false, 16};
        return true;
    case VT_I4:
    case VT_INT:
        *target = {true, 32};
        return true;
    case VT_UI4:
    case VT_UINT:
        *target = {false, 32};
        return true;
    case VT_I8:
        *target = {true, 64};
        return true;
    case VT_UI8:
        *target = {false, 64};
        return true;
    default:
        return false;
    }
}

// The targets Convert can make; for any other vt the caller decides between a type mismatch and a
// bad type.
bool IsTarget(VARTYPE vt)
{
    IntegerTarget unused{};
    return GetIntegerTarget(vt, &unused) || vt == VT_BOOL || vt == VT_R4 || vt == VT_R8 || vt == VT_CY ||
           vt == VT_DATE || vt == VT_DECIMAL || vt == VT_BSTR;
}

// Round half to even; exact for every double.
double RoundHalfEven(double x)
{
    // floor keeps the tie test exact for negatives: for -2.5, below is -3 and rest 0.5, and since
    // -3 is odd the result is -2.
    const double below = std::floor(x);
    const double rest = x - below;
    if (rest > 0.5)
        return below + 1;
    if (rest < 0.5)
        return below;
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

// The interval is open: -657435.0 and 2958466.0 themselves are refused, while -657434.5 passes.
bool InDateRange(double x) { return std::isfinite(x) && x > -657435.0 && x < 2958466.0; }

// The smallest magnitude that no longer rounds to a finite float.
const double kFloatOverflow = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);

// The signed magnitude of a rounded number; false when it is beyond 2^100.
bool RoundedMagnitude(const Number& n, int64_t shift, bool* negative, uint128* magnitude)
{
    // Exact numbers round inside DecimalNumber against the 2^100 ceiling; doubles are scaled by
    // 10^shift and rounded here.
    if (!n.isDouble) {
        *negative = n.exact.negative;
        return n.exact.RoundToInteger(shift, kOne << 100, magnitude);
    }
    if (!std::isfinite(n.value))
        return false;
    // For currency shift is 4: 1.23456 becomes about 12345.6 and rounds to 12346 ten-thousandths.
    const double r = RoundHalfEven(shift == 0 ? n.value : n.value * std::pow(10.0, static_cast<double>(shift)));
    // 2^100 is far above every integer and currency range, so the cast below stays within uint128
    // and anything larger is reported as overflow anyway.
    if (std::fabs(r) >= std::ldexp(1.0, 100))
        return false;
    *negative = r < 0;
    *magnitude = static_cast<uint128>(std::fabs(r));
    return true;
}

// The bits of a signed 64-bit value stored into the target's field.
void StoreInteger(VARIANT* out, VARTYPE vt, uint64_t bits)
{
    // Only the low bits of the field's width are kept; callers have checked the range first, so a
    // negative value arrives as two's complement bits, and -1 stored as VT_I2 is 0xFFFF.
    switch (vt) {
    case VT_I1:
        out->cVal = static_cast<CHAR>(static_cast<int8_t>(bits));
        break;
    case VT_UI1:
        out->bVal = static_cast<BYTE>(bits);
        break;
    case VT_I2:
        out->iVal = static_cast<SHORT>(bits);
        break;
    case VT_UI2:
        out->uiVal = static_cast<USHORT>(bits);
        break;
    case VT_I4:
        out->lVal = static_cast<LONG>(bits);
        break;
    case VT_INT:
        out->intVal = static_cast<INT>(bits);
        break;
    case VT_UI4:
        out->ulVal = static_cast<ULONG>(bits);
        break;
    case VT_UINT:
        out->uintVal = static_cast<UINT>(bits);
        break;
    case VT_I8:
        out->llVal = static_cast<LONGLONG>(bits);
        break;
    case VT_UI8:
        out->ullVal = bits;
        break;
    default:
        break;
    }
}

HRESULT ToInteger(const Number& n, VARTYPE vt, const IntegerTarget& target, VARIANT* out)
{
    // Only unsigned targets take this path; signed ones go through the range check, where -1 fits.
    // True as VT_UI4 is 4294967295.
    if (n.boolean && !target.isSigned) {
        // A boolean keeps its bits: true is 255 as a byte, 65535 as a word.
        StoreInteger(out, vt, static_cast<uint64_t>(static_cast<int64_t>(*n.boolean)));
        return S_OK;
    }
    bool negative = false;
    uint128 magnitude = 0;
    if (!RoundedMagnitude(n, 0, &negative, &magnitude))
        return DISP_E_OVERFLOW;
    // A negative value that rounds to zero, such as -0.4, is stored as plain 0 and passes unsigned
    // targets.
    if (magnitude == 0)
        negative = false;
    // Signed limits are asymmetric, 127 positive and 128 negative for 8 bits; unsigned targets
    // allow no negative magnitude at all.
    const uint128 positiveLimit = target.isSigned ? (kOne << (target.bits - 1)) - 1 : (kOne << target.bits) - 1;
    const uint128 negativeLimit = target.isSigned ? kOne << (target.bits - 1) : 0;
    if (magnitude > (negative ? negativeLimit : positiveLimit))
        return DISP_E_OVERFLOW;
    const uint64_t bits = static_cast<uint64_t>(magnitude);
    // ~bits + 1 negates in unsigned arithmetic: -128 to VT_I1 has magnitude 128, whose negation
    // ends in the byte 0x80, read back as -128.
    StoreInteger(out, vt, negative ? ~bits + 1 : bits);
    return S_OK;
}

HRESULT ToCurrency(const Number& n, VARIANT* out)
{
    bool negative = false;
    uint128 magnitude = 0;
    // The count of ten-thousandths must fit a signed 64-bit integer, so 922337203685477.5807 is
    // the largest positive currency and one more ten-thousandth is allowed below zero.
    if (!RoundedMagnitude(n, 4, &negative, &magnitude) || magnitude > (negative ? kOne << 63 : (kOne << 63) - 1))
        return DISP_E_OVERFLOW;
    const uint64_t bits = static_cast<uint64_t>(magnitude);
    out->cyVal.int64 = static_cast<LONGLONG>(negative ? ~bits + 1 : bits);
    return S_OK;
}

HRESULT ToDecimal(const Number& n, VARIANT* out)
{
    if (n.isDouble && !std::isfinite(n.value))
        return DISP_E_OVERFLOW;
    const DecimalNumber exact = n.isDouble ? DecimalFromDouble(n.value, n.significantDigits) : n.exact;
    // As many decimal places as the value has, at most 28, fewer when the
    // magnitude would not fit 96 bits.
    int64_t scale = exact.exponent >= 0 ? 0 : std::min<int64_t>(-exact.exponent, DECIMAL_MAX_SCALE);
    uint128 magnitude = 0;
    // A value with more than 28 places starts at scale 28 and loses digits by rounding; a
    // magnitude too wide for 96 bits drops one place per try until it fits, and failing at scale 0
    // is overflow.
    while (!exact.RoundToInteger(scale, kMaxDecimalMagnitude, &magnitude)) {
        if (scale == 0)
            return DISP_E_OVERFLOW;
        --scale;
    }
    // Trailing zeros are removed: 2.50, magnitude 250 at scale 2, becomes 25 at scale 1.
    while (scale > 0 && magnitude % 10 == 0) {
        magnitude /= 10;
        --scale;
    }
    out->decVal.scale = static_cast<BYTE>(scale);
    // A value that rounded to zero gets no sign, so a negative zero is never stored.
    out->decVal.sign = exact.negative && magnitude != 0 ? DECIMAL_NEG : 0;
    out->decVal.Hi32 = static_cast<ULONG>(magnitude >> 64);
    out->decVal.Lo64 = static_cast<ULONGLONG>(magnitude);
    return S_OK;
}

double ToDouble(const Number& n) { return n.isDouble ? n.value : n.exact.ToDouble(); }

HRESULT ToFloat(const Number& n, VARIANT* out)
{
    // A finite double at or beyond kFloatOverflow fails; smaller ones round to the nearest float.
    if (n.isDouble) {
        if (std::isfinite(n.value) && std::fabs(n.value) >= kFloatOverflow)
            return DISP_E_OVERFLOW;
        out->fltVal = static_cast<float>(n.value);
        return S_OK;
    }
    // An exact number converts directly, and overflow shows up as an infinite result.
    const float value = n.exact.ToFloat();
    if (std::isinf(value))
        return DISP_E_OVERFLOW;
    out->fltVal = value;
    return S_OK;
}

// "YYYY-MM-DD HH:MM:SS", the date alone at midnight, the time alone on day 0.
HRESULT DateToText(DATE date, std::u16string* text)
{
    int64_t days = 0;
    int64_t second = 0;
    // A false from SplitDate is reported as overflow; days is then the day number from day 0 and
    // second the second of that day, and kOleEpochDays shifts the day number to the count
    // CivilFromDays takes.
    if (!SplitDate(date, &days, &second))
        return DISP_E_OVERFLOW;
    const CivilDate civil = CivilFromDays(days + kOleEpochDays);
    char buffer[32];
    const int hh = static_cast<int>(second / 3600), mm = static_cast<int>(second / 60 % 60),
              ss = static_cast<int>(second % 60);
    // Day 0 prints only the time, even at midnight (00:00:00), while midnight on any other day
    // prints only the date.
    if (days == 0)
        snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", hh, mm, ss);
    else if (second == 0)
        snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(civil.year), civil.month, civil.day);
    else
        snprintf(buffer,
                 sizeof buffer,
                 "%04d-%02u-%02u %02d:%02d:%02d",
                 static_cast<int>(civil.year),
                 civil.month,
                 civil.day,
                 hh,
                 mm,
                 ss);
    // The ASCII bytes are widened one by one into the UTF-16 text.
    text->assign(buffer, buffer + std::char_traits<char>::length(buffer));
    return S_OK;
}

HRESULT ToText(const Number& n, VARTYPE sourceType, USHORT flags, VARIANT* out)
{
    std::u16string text;
    // Dates print as calendar text whatever the flags; a boolean becomes a word only with
    // VARIANT_ALPHABOOL or VARIANT_LOCALBOOL, and any non-zero bits print True.
    if (sourceType == VT_DATE) {
        const HRESULT hr = DateToText(n.value, &text);
        if (FAILED(hr))
            return hr;
    } else if (n.boolean && (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))) {
        text = *n.boolean ? u"True" : u"False";
    } else if (n.isDouble) {
        text = FormatDouble(n.value, n.significantDigits);
    } else {
        text = n.exact.ToText();
    }
    // On allocation failure bstrVal is null and the result is E_OUTOFMEMORY.
    out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return out->bstrVal == nullptr ? E_OUTOFMEMORY : S_OK;
}

// Lengths are compared first, then each unit through ToUpperAscii, so "TRUE" and "tRuE" both match
// "true".
bool EqualsIgnoringAsciiCase(std::u16string_view text, std::u16string_view word)
{
    if (text.size() != word.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (ToUpperAscii(text[i]) != ToUpperAscii(word[i]))
            return false;
    return true;
}

// Reads a non-text source; S_OK, or the error of a source that converts to nothing.
HRESULT ReadNumber(const VARIANT& v, Number* n)
{
    // The sign is split from the magnitude; negating in unsigned arithmetic lets INT64_MIN give
    // magnitude 2^63 without overflow.
    const auto exactSigned = [n](int64_t value) {
        const uint64_t bits = static_cast<uint64_t>(value);
        n->exact = DecimalNumber::FromMagnitude(value < 0, value < 0 ? ~bits + 1 : bits, 0);
    };
    switch (v.vt) {
    case VT_EMPTY:
        return S_OK;
    case VT_I1:
        // The cast to int8_t keeps VT_I1 signed whatever the signedness of char.
        exactSigned(static_cast<int8_t>(v.cVal));
        return S_OK;
    case VT_I2:
        exactSigned(v.iVal);
        return S_OK;
    case VT_I4:
        exactSigned(v.lVal);
        return S_OK;
    case VT_INT:
        exactSigned(v.intVal);
        return S_OK;
    case VT_I8:
        exactSigned(v.llVal);
        return S_OK;
    case VT_UI1:
        n->exact = DecimalNumber::FromMagnitude(false, v.bVal, 0);
        return S_OK;
    case VT_UI2:
        n->exact = DecimalNumber::FromMagnitude(false, v.uiVal, 0);
        return S_OK;
    case VT_UI4:
        n->exact = DecimalNumber::FromMagnitude(false, v.ulVal, 0);
        return S_OK;
    case VT_UINT:
        n->exact = DecimalNumber::FromMagnitude(false, v.uintVal, 0);
        return S_OK;
    case VT_UI8:
        n->exact = DecimalNumber::FromMagnitude(false, v.ullVal, 0);
        return S_OK;
    case VT_BOOL:
        exactSigned(v.boolVal);
        // The boolean reads as the number -1 or 0 and also keeps its raw bits for unsigned and
        // text targets.
        n->boolean = v.boolVal;
        return S_OK;
    case VT_CY: {
        const uint64_t bits = static_cast<uint64_t>(v.cyVal.int64);
        // Currency is its count with exponent -4, so 15000 reads as 1.5000.
        n->exact = DecimalNumber::FromMagnitude(v.cyVal.int64 < 0, v.cyVal.int64 < 0 ? ~bits + 1 : bits, -4);
        return S_OK;
    }
    case VT_DECIMAL: {
        const DECIMAL& d = v.decVal;
        // Invalid decimals are refused before their magnitude is read.
        if (d.scale > DECIMAL_MAX_SCALE || (d.sign != 0 && d.sign != DECIMAL_NEG))
            return E_INVALIDARG;
        n->exact = DecimalNumber::FromMagnitude(
            d.sign == DECIMAL_NEG, static_cast<uint128>(d.Hi32) << 64 | d.Lo64, -static_cast<int64_t>(d.scale));
        return S_OK;
    }
    case VT_R4:
        n->isDouble = true;
        n->value = v.fltVal;
        // Floats carry 7 significant digits to decimal and text targets; R8 and DATE keep the
        // default 15.
        n->significantDigits = 7;
        return S_OK;
    case VT_R8:
    case VT_DATE:
        n->isDouble = true;
        n->value = v.vt == VT_R8 ? v.dblVal : v.date;
        return S_OK;
    case VT_NULL:
    case VT_ERROR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_ARRAY | VT_UI1:
        // Values with no numeric reading are a type mismatch rather than a bad type.
        return DISP_E_TYPEMISMATCH;
    default:
        return DISP_E_BADVARTYPE;  // VT_VARIANT, VT_LPSTR
    }
}

// Converts a value that is neither a reference nor of the target's type.
HRESULT Convert(const VARIANT& source, USHORT flags, VARTYPE vt, VARIANT* out)
{
    Number n;
    if (source.vt == VT_BSTR) {
        // A null BSTR points the view at an empty literal.
        const std::u16string_view text(source.bstrVal == nullptr ? u"" : source.bstrVal, SysStringLen(source.bstrVal));
        if (vt == VT_DATE)
            return ParseDateText(text, 0, &out->date);
        if (vt == VT_BOOL) {
            const std::u16string_view word = TrimBlanks(text);
            // Only the trimmed words true and false are special; anything else, such as "-1" or
            // "0", goes through the number parser and then the non-zero test.
            if (EqualsIgnoringAsciiCase(word, u"true") || EqualsIgnoringAsciiCase(word, u"false")) {
                out->boolVal = EqualsIgnoringAsciiCase(word, u"true") ? VARIANT_TRUE : VARIANT_FALSE;
                return S_OK;
            }
        }
        // Number texts become the exact form, so they then follow the same target rules as
        // integers and decimals.
        const HRESULT hr = ParseNumberText(text, &n.exact);
        if (FAILED(hr))
            return hr;
    } else {
        const HRESULT hr = ReadNumber(source, &n);
        if (FAILED(hr))
            return hr;
        // Checked after ReadNumber so VT_EMPTY to text gives an empty text rather than a printed
        // zero.
        if (source.vt == VT_EMPTY && vt == VT_BSTR) {
            out->bstrVal = SysAllocString(u"");
            return out->bstrVal == nullptr ? E_OUTOFMEMORY : S_OK;
        }
    }

    IntegerTarget integer{};
    if (GetIntegerTarget(vt, &integer))
        return ToInteger(n, vt, integer, out);
    switch (vt) {
    case VT_BOOL:
        // Any non-zero value is true, so 0.1 gives VARIANT_TRUE.
        out->boolVal = (n.isDouble ? n.value != 0 : !n.exact.IsZero()) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case VT_R4:
        return ToFloat(n, out);
    case VT_R8: {
        const double value = ToDouble(n);
        // Only an exact number can overflow on the way to double; a double source passes through
        // unchanged.
        if (!n.isDouble && std::isinf(value))
            return DISP_E_OVERFLOW;
        out->dblVal = value;
        return S_OK;
    }
    case VT_DATE: {
        const double value = ToDouble(n);
        // Both forms are checked against the day-count range, so the integer 3000000 fails as
        // well.
        if (!InDateRange(value))
            return DISP_E_OVERFLOW;
        out->date = value;
        return S_OK;
    }
    case VT_CY:
        return ToCurrency(n, out);
    case VT_DECIMAL:
        return ToDecimal(n, out);
    case VT_BSTR:
        return ToText(n, source.vt, flags, out);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

}  // namespace

}  // namespace ole

HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* source, LCID /*lcid*/, USHORT flags, VARTYPE vt)
{
    if (dest == nullptr || source == nullptr)
        return E_INVALIDARG;
    if (!ole::IsValidType(source->vt))
        return DISP_E_BADVARTYPE;

    // A reference converts as the value it points at.
    VARIANT referenced;
    VariantInit(&referenced);
    // References are first copied into a local value by VariantCopyInd, which also refuses null
    // references and a reference to a variant reference.
    if (source->vt & VT_BYREF) {
        const HRESULT hr = VariantCopyInd(&referenced, source);
        if (FAILED(hr))
            return hr;
        source = &referenced;
    }

    VARIANT result;
    VariantInit(&result);
    HRESULT hr = S_OK;
    // Same type after dereferencing: a deep copy, so VT_BSTR to VT_BSTR duplicates the text.
    if (source->vt == vt) {
        hr = VariantCopy(&result, source);
    } else if (ole::IsTarget(vt)) {
        hr = ole::Convert(*source, flags, vt, &result);
        if (SUCCEEDED(hr))
            result.vt = vt;
    } else {
        // Known types that are not targets, such as VT_NULL, give a type mismatch; VT_VARIANT,
        // VT_LPSTR, references and unknown codes give a bad type.
        hr = ole::IsValidType(vt) && vt != VT_VARIANT && vt != VT_LPSTR && !(vt & VT_BYREF) ? DISP_E_TYPEMISMATCH
                                                                                            : DISP_E_BADVARTYPE;
    }
    // The dereferenced copy is freed whatever the outcome.
    VariantClear(&referenced);
    if (SUCCEEDED(hr)) {
        // dest is cleared only after a successful conversion, so dest may be the source and keeps
        // its value on failure; if the clear itself fails, as for a locked array, the result is
        // discarded instead.
        hr = VariantClear(dest);
        if (SUCCEEDED(hr))
            *dest = result;
    }
    if (FAILED(hr))
        VariantClear(&result);
    return hr;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, USHORT flags, VARTYPE vt)
{
    // Forwards with the user default locale, which the conversion ignores.
    return VariantChangeTypeEx(dest, source, LOCALE_USER_DEFAULT, flags, vt);
}
