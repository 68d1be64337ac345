// printf-style formatting over UTF-16 with the original runtime's wide rules,
// and the checked narrow formatter.
//
// Wide conversions: %s and %c take wide arguments (const char16_t*, char16_t
// passed as int), %S and %C narrow ones (const char*, char), %hs/%hc are always
// narrow, %ls/%lc/%ws/%wc always wide. Size prefixes: h, l, ll, I64, I32, I
// (pointer-sized), plus the C99 ones (hh, j, z, t, L). Width and precision
// count UTF-16 units. Numbers are formatted in the C locale. %n is refused.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace crt {

// Formats into buf, which holds count units. Returns the number of units
// written, not counting a terminator. When the output does not fit, count
// units are written and -1 is returned; a terminator is added only when the
// output is shorter than count (as the original runtime does). A format the
// engine rejects (for example %n) returns -1 with buf[0] = 0 when count > 0.
int vsnwprintf(char16_t* buf, size_t count, const char16_t* format, va_list args);
int snwprintf(char16_t* buf, size_t count, const char16_t* format, ...);

// C99 vsnprintf in the C locale, except that a format holding %n is refused
// with -1 (buf[0] = 0 when n > 0). Returns the length the whole output needs.
int vsnprintf(char* buf, size_t n, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

}  // namespace crt
