// printf-style formatting over UTF-16 with the original runtime's wide rules,
// and the checked narrow formatter.
//
// Wide conversions: %s and %c take wide arguments (const char16_t*, char16_t
// passed as int), %S and %C narrow ones (const char*, char), %hs/%hc are always
// narrow, %ls/%lc/%ws/%wc always wide. Narrow arguments are converted with the
// ANSI code page (CP_ACP); a narrow string is read up to its NUL, and at most 4
// bytes per unit of precision. A null string prints "(null)". Width and
// precision (also given as *) count UTF-16 units of the converted text; a
// precision never ends a string with the first half of a surrogate pair, and
// no unit of a wide string past its precision is read. The '0' flag pads
// strings and characters with zeros, as the original runtime does.
//
// Size prefixes: h, l, ll, I64, I32, I (pointer-sized), plus the C99 ones (hh,
// j, z, t, L). l is `long`, 64 bits here: 32-bit values go with %d/%u/%x.
// Numbers are formatted by the C library in the C locale (two-digit exponents,
// exact %.32g); a number's precision is clipped to 512. %p prints the pointer
// as 16 upper-case hexadecimal digits. %n, unknown conversions and a trailing
// '%' are refused.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace crt {

// Formats into buf, which holds count units. Returns the number of units
// written, not counting a terminator. When the output does not fit, count
// units are written and -1 is returned; a terminator is added only when the
// output is shorter than count (as the original runtime does). A format the
// engine rejects (for example %n) returns -1 with buf[0] = 0 when count > 0.
// With buf null and count 0 nothing is written and the result is the length
// the output needs.
int vsnwprintf(char16_t* buf, size_t count, const char16_t* format, va_list args);
int snwprintf(char16_t* buf, size_t count, const char16_t* format, ...);

// C99 vsnprintf in the C locale, except that a format holding %n is refused
// with -1 (buf[0] = 0 when n > 0). Returns the length the whole output needs.
int vsnprintf(char* buf, size_t n, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

}  // namespace crt
