#include "platform/ole/DecimalNumber.h"

#include "platform/ole/AsciiText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace ole {

namespace {

// Drops leading and trailing zeros; zero becomes the canonical empty form.
void Normalise(DecimalNumber* n)
{
    const size_t first = n->digits.find_first_not_of('0');
    if (first == std::string::npos) {
        *n = DecimalNumber{};
        return;
    }
    const size_t last = n->digits.find_last_not_of('0');
    // Each dropped trailing zero raises the exponent by one. For example, "00120" with exponent -3
    // becomes "12" with exponent -2, still 0.12; dropping leading zeros changes no value.
    n->exponent += static_cast<int64_t>(n->digits.size() - 1 - last);
    n->digits = n->digits.substr(first, last - first + 1);
}

// *value is written even for a digit too large for the base, but the call then returns false.
bool IsDigitOfBase(char16_t c, unsigned base, unsigned* value)
{
    unsigned v;
    if (c >= u'0' && c <= u'9')
        v = c - u'0';
    else if (c >= u'a' && c <= u'f')
        v = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        v = c - u'A' + 10;
    else
        return false;
    *value = v;
    return v < base;
}

// "&H1F" and "&O17": an unsigned 64-bit value.
HRESULT ParsePrefixed(std::u16string_view text, DecimalNumber* number)
{
    // Needs at least "&", the base letter and one digit.
    if (text.size() < 3)
        return DISP_E_TYPEMISMATCH;
    const char16_t kind = text[1];
    const unsigned base = (kind == u'H' || kind == u'h') ? 16 : (kind == u'O' || kind == u'o') ? 8 : 0;
    if (base == 0)
        return DISP_E_TYPEMISMATCH;
    uint64_t value = 0;
    bool overflow = false;
    // The scan continues after an overflow, so an invalid digit later in the text still gives a
    // type mismatch rather than an overflow.
    for (size_t i = 2; i < text.size(); ++i) {
        unsigned digit = 0;
        if (!IsDigitOfBase(text[i], base, &digit))
            return DISP_E_TYPEMISMATCH;
        // Checks that value * base + digit stays within UINT64_MAX without overflowing.
        // "&HFFFFFFFFFFFFFFFF" fits, and one more digit sets overflow.
        if (value > (UINT64_MAX - digit) / base)
            overflow = true;
        else
            value = value * base + digit;
    }
    if (overflow)
        return DISP_E_OVERFLOW;
    *number = DecimalNumber::FromMagnitude(false, value, 0);
    return S_OK;
}

double ParseScientific(const DecimalNumber& n, bool single, float* asFloat)
{
    // "<digits>e<exponent>" has no decimal point, so no locale can change how
    // strtod reads it.
    std::string text = n.digits;
    text += 'e';
    text += std::to_string(n.exponent);
    // In single precision the result goes through *asFloat and the return value is 0, so the text
    // is rounded straight to float rather than through double.
    if (single) {
        *asFloat = std::strtof(text.c_str(), nullptr);
        return 0;
    }
    return std::strtod(text.c_str(), nullptr);
}

}  // namespace

DecimalNumber DecimalNumber::FromMagnitude(bool negative, uint128 magnitude, int64_t exponent)
{
    DecimalNumber n;
    while (magnitude != 0) {
        n.digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    }
    std::reverse(n.digits.begin(), n.digits.end());
    n.negative = negative;
    n.exponent = exponent;
    Normalise(&n);
    return n;
}

bool DecimalNumber::RoundToInteger(int64_t shift, uint128 limit, uint128* magnitude) const
{
    *magnitude = 0;
    if (digits.empty())
        return true;
    // e is the exponent after scaling by 10^shift; shift 4, for example, keeps four decimal
    // places.
    const int64_t e = exponent + shift;
    const int64_t count = static_cast<int64_t>(digits.size());
    // The number of digits before the decimal point; past 39 no limit holds.
    const int64_t whole = count + e;
    // The largest uint128 has 39 digits, so more than 39 whole digits exceeds any limit.
    if (whole > 39)
        return false;
    if (whole < 0)
        return true;  // below 0.1: rounds to 0
    uint128 value = 0;
    for (int64_t i = 0; i < whole; ++i) {
        // Positions past the last digit are the implied zeros of a positive exponent: "12" with e
        // = 2 gives 1200.
        const unsigned digit = i < count ? static_cast<unsigned>(digits[i] - '0') : 0;
        value = value * 10 + digit;
        if (value > limit)
            return false;
    }
    // Example: 12.5 is "125" with e = -1, so whole is 2 and value is 12. The first dropped digit
    // is '5' with nothing after it and 12 is even, so the result stays 12. 13.5 becomes 14, and
    // 12.51 becomes 13.
    if (whole < count) {
        // digits[whole] is the first dropped digit; the last digit is never
        // 0, so any digit after it makes the dropped part more than a half.
        const char first = digits[static_cast<size_t>(whole)];
        const bool more = whole + 1 < count;
        if (first > '5' || (first == '5' && (more || (value & 1) != 0)))
            ++value;
        // Rounding up can carry past the limit; with limit 99, 99.5 becomes 100 and fails.
        if (value > limit)
            return false;
    }
    *magnitude = value;
    return true;
}

double DecimalNumber::ToDouble() const
{
    // Zero is handled separately because empty digits would give the text "e0".
    if (digits.empty())
        return 0.0;
    const double magnitude = ParseScientific(*this, false, nullptr);
    return negative ? -magnitude : magnitude;
}

float DecimalNumber::ToFloat() const
{
    if (digits.empty())
        return 0.0f;
    float magnitude = 0;
    ParseScientific(*this, true, &magnitude);
    return negative ? -magnitude : magnitude;
}

std::u16string DecimalNumber::ToText() const
{
    if (digits.empty())
        return u"0";
    std::string text = negative ? "-" : "";
    const int64_t count = static_cast<int64_t>(digits.size());
    // Examples: "125" with exponent 2 gives "12500", with exponent -1 gives "12.5", and with
    // exponent -4 gives "0.0125", one zero after the point.
    if (exponent >= 0) {
        text += digits;
        text.append(static_cast<size_t>(exponent), '0');
    } else if (count + exponent > 0) {
        const size_t point = static_cast<size_t>(count + exponent);
        text += digits.substr(0, point);
        text += '.';
        text += digits.substr(point);
    } else {
        text += "0.";
        text.append(static_cast<size_t>(-(count + exponent)), '0');
        text += digits;
    }
    return std::u16string(text.begin(), text.end());
}

HRESULT ParseNumberText(std::u16string_view text, DecimalNumber* number)
{
    // Blanks around the number are dropped before any other check, so an empty or all-blank text
    // is a mismatch.
    text = TrimBlanks(text);
    if (text.empty())
        return DISP_E_TYPEMISMATCH;
    if (text[0] == u'&')
        return ParsePrefixed(text, number);

    DecimalNumber n;
    size_t i = 0;
    // A sign is allowed only before the digits, and texts starting with "&" never take one.
    if (text[i] == u'+' || text[i] == u'-')
        n.negative = text[i++] == u'-';
    size_t digitCount = 0;
    // The whole part: digits, with ',' allowed between two digits.
    while (i < text.size()) {
        if (IsDigit(text[i])) {
            n.digits.push_back(static_cast<char>(text[i++]));
            ++digitCount;
        } else if (text[i] == u',' && digitCount > 0 && i + 1 < text.size() && IsDigit(text[i + 1])) {
            ++i;
        } else {
            break;
        }
    }
    if (i < text.size() && text[i] == u'.') {
        ++i;
        // Each fraction digit lowers the exponent by one, so "12.50" holds digits "1250" with
        // exponent -2 before Normalise.
        while (i < text.size() && IsDigit(text[i])) {
            n.digits.push_back(static_cast<char>(text[i++]));
            --n.exponent;
            ++digitCount;
        }
    }
    // A digit on either side of the point is enough: ".5" and "5." are numbers, but "." and "-"
    // are not.
    if (digitCount == 0)
        return DISP_E_TYPEMISMATCH;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            negativeExponent = text[i++] == u'-';
        // An 'e' needs at least one digit after its optional sign, so "1e" and "1e+" fail.
        if (i == text.size() || !IsDigit(text[i]))
            return DISP_E_TYPEMISMATCH;
        // Saturates far beyond any representable value; the digit count of
        // the text cannot bring it back into range.
        int64_t e = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i)
            e = std::min<int64_t>(e * 10 + (text[i] - u'0'), INT64_C(1) << 50);
        n.exponent += negativeExponent ? -e : e;
    }
    if (i != text.size())
        return DISP_E_TYPEMISMATCH;
    Normalise(&n);
    *number = std::move(n);
    return S_OK;
}

DecimalNumber DecimalFromDouble(double value, int significantDigits)
{
    char buffer[64];
    // Scientific form with significantDigits - 1 digits after the point yields exactly
    // significantDigits digits; 123.456 with 4 gives "1.235e+02".
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, significantDigits - 1);
    DecimalNumber n;
    const char* p = buffer;
    if (*p == '-') {
        n.negative = true;
        ++p;
    }
    for (; p != result.ptr && *p != 'e'; ++p)
        if (*p != '.')
            n.digits.push_back(*p);
    int exponent = 0;
    // std::from_chars does not accept a '+' sign, so it is stepped over; a '-' is read as part of
    // the number.
    if (p != result.ptr)
        std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), result.ptr, exponent);
    // The digits were collected as an integer of significantDigits digits, so the exponent drops
    // by that count minus one. "1235" then gets exponent 2 - 3 = -1, which is 123.5.
    n.exponent = exponent - (significantDigits - 1);
    Normalise(&n);
    return n;
}

std::u16string FormatDouble(double value, int significantDigits)
{
    // This also catches -0.0, which compares equal to 0 and would otherwise print as "-0".
    if (value == 0)
        return u"0";
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, significantDigits);
    std::u16string text;
    for (const char* p = buffer; p != result.ptr; ++p)
        text.push_back(*p == 'e' ? u'E' : static_cast<char16_t>(*p));
    return text;
}

}  // namespace ole
