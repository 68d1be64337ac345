// The C runtime's number parsers with the original runtime's behaviour, in
// the C locale: decimal forms only (no hexadecimal floats, "inf" or "nan"),
// leading white space skipped, parsing stops at the first character that does
// not fit.
#pragma once

#include <cstdint>

namespace crt {

// [ws][sign]digits[.digits][(e|E)[sign]digits]; 0.0 when nothing parses.
double atof(const char* text);
double wtof(const char16_t* text);

// [ws][sign]digits, saturated to the int range (never wrapping).
int atoi(const char* text);
int wtoi(const char16_t* text);

// [ws][sign]digits, saturated to the 64-bit range.
long long atoi64(const char* text);
long long wtoi64(const char16_t* text);

// strtoull semantics: optional sign (a '-' negates in unsigned arithmetic),
// base 0 selects 16 for "0x", 8 for a leading '0', else 10; an out-of-range
// value saturates to UINT64_MAX. end (if given) receives the stop position.
unsigned long long strtoui64(const char* text, char** end, int base);
unsigned long long wcstoui64(const char16_t* text, char16_t** end, int base);

}  // namespace crt
