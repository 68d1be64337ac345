// The C runtime's number parsers with the original runtime's behaviour, in
// the C locale: decimal forms only (no hexadecimal floats, "inf" or "nan"),
// leading white space (space, \t \n \v \f \r) skipped, parsing stops at the
// first character that does not fit. A null text reads as the empty text.
//
// The wide forms read the text as ASCII: every unit above 0x7F (Arabic-Indic
// or full-width digits, U+0131, ...) is a character that does not fit, so
// parsing stops there. They give the same results as the narrow forms on the
// same ASCII text.
#pragma once

#include <cstdint>

namespace crt {

// [ws][sign][digits][.digits][(e|E|d|D)[sign]digits] with at least one digit
// before the exponent; 0.0 when nothing parses. The exponent letter may be
// 'd' or 'D' as well as 'e' or 'E', as in the original runtime. A value too
// large for a double gives +-HUGE_VAL (infinity), one too small gives 0 or a
// denormal, as strtod does.
double atof(const char* text);
double wtof(const char16_t* text);

// [ws][sign]digits, saturated to the int range (never wrapping).
int atoi(const char* text);
int wtoi(const char16_t* text);

// [ws][sign]digits, saturated to the 64-bit range.
long long atoi64(const char* text);
long long wtoi64(const char16_t* text);

// strtoull semantics: optional sign (a '-' negates in unsigned arithmetic),
// base 0 selects 16 for "0x", 8 for a leading '0', else 10; base 16 also
// accepts a "0x" prefix; an out-of-range value saturates to UINT64_MAX (also
// with a '-'). end (if given) receives the stop position, which is text
// itself when no digit was read. A base other than 0 or 2 to 36 reads
// nothing and gives 0.
unsigned long long strtoui64(const char* text, char** end, int base);
unsigned long long wcstoui64(const char16_t* text, char16_t** end, int base);

}  // namespace crt
