// Exact decimal numbers for the type conversion: texts, integers, currency
// and decimals are held as a digit string and a power of ten, so that
// rounding them never goes through binary floating point.
#pragma once

#include "platform/ole/OleTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ole {

using uint128 = unsigned __int128;

struct DecimalNumber {
    bool negative = false;
    std::string digits;    // significant digits: no leading or trailing '0'; empty for zero
    int64_t exponent = 0;  // the value is digits x 10^exponent

    static DecimalNumber FromMagnitude(bool negative, uint128 magnitude, int64_t exponent);

    bool IsZero() const { return digits.empty(); }

    // |value| x 10^shift rounded half to even, into *magnitude; false when
    // that exceeds limit.
    bool RoundToInteger(int64_t shift, uint128 limit, uint128* magnitude) const;

    // Correctly rounded; an infinity when the value is beyond the type's range.
    double ToDouble() const;
    float ToFloat() const;

    // Plain notation without exponent or trailing zeros: "-12.5", "0.001", "0".
    std::u16string ToText() const;
};

// Reads a number text by the rules of VariantChangeType (see Variant.h).
// S_OK, DISP_E_TYPEMISMATCH, or DISP_E_OVERFLOW for an &H / &O value above 64 bits.
HRESULT ParseNumberText(std::u16string_view text, DecimalNumber* number);

// The value rounded to the given number of significant digits (1..17).
DecimalNumber DecimalFromDouble(double value, int significantDigits);

// "%.*G" of the value in the C locale, "-0" as "0".
std::u16string FormatDouble(double value, int significantDigits);

}  // namespace ole
