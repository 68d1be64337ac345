#include "platform/win32/text/CrtNumbers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace crt {
namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of c as a digit of any base up to 36, or 36 when c is no digit.
int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 36;
}

const char* skipSpace(const char* p)
{
    while (isSpace(*p))
        ++p;
    return p;
}

// The wide text as ASCII, one byte per unit up to the first NUL. A unit above
// 0x7F becomes 0x7F, which no parser accepts, so parsing stops where it stands
// and stop positions map back one to one. Cutting units to their low byte
// instead would read U+0131 as '1'.
std::string narrowForParsing(const char16_t* text)
{
    std::string ascii;
    if (text == nullptr)
        return ascii;
    for (const char16_t* p = text; *p != 0; ++p)
        ascii.push_back(*p < 0x80 ? static_cast<char>(*p) : '\x7F');
    return ascii;
}

// [sign]digits in the given base (2 to 36), with the magnitude saturated to
// ULLONG_MAX. end is the position after the last digit, or null when no digit
// was read.
struct DigitRun {
    unsigned long long magnitude = 0;
    bool negative = false;
    bool overflow = false;
    const char* end = nullptr;
};

DigitRun readSignedDigits(const char* p, int base, bool allowHexPrefix)
{
    DigitRun run;
    if (*p == '+' || *p == '-') {
        run.negative = *p == '-';
        ++p;
    }
    if (allowHexPrefix) {
        // "0x" counts only when a hexadecimal digit follows; otherwise the '0'
        // alone is the number and reading stops at the 'x'.
        if (base == 0 || base == 16) {
            if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) {
                p += 2;
                base = 16;
            }
        }
        if (base == 0)
            base = *p == '0' ? 8 : 10;
    }
    const unsigned long long limit = ULLONG_MAX / static_cast<unsigned>(base);
    for (; digitValue(*p) < base; ++p) {
        const unsigned digit = static_cast<unsigned>(digitValue(*p));
        if (run.magnitude > limit || run.magnitude * static_cast<unsigned>(base) > ULLONG_MAX - digit) {
            run.overflow = true;
        } else {
            run.magnitude = run.magnitude * static_cast<unsigned>(base) + digit;
        }
        run.end = p + 1;
    }
    if (run.overflow)
        run.magnitude = ULLONG_MAX;
    return run;
}

// A signed decimal integer saturated to [minimum, maximum].
long long readSaturated(const char* text, long long minimum, long long maximum)
{
    if (text == nullptr)
        return 0;
    const DigitRun run = readSignedDigits(skipSpace(text), 10, false);
    if (run.end == nullptr)
        return 0;
    if (run.negative) {
        const unsigned long long bound = 0ULL - static_cast<unsigned long long>(minimum);
        return run.magnitude >= bound ? minimum : -static_cast<long long>(run.magnitude);
    }
    return run.magnitude >= static_cast<unsigned long long>(maximum) ? maximum : static_cast<long long>(run.magnitude);
}

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

double atof(const char* text)
{
    if (text == nullptr)
        return 0.0;
    const char* p = skipSpace(text);
    // Collect the accepted decimal prefix; strtod alone would also take
    // hexadecimal floats, "inf" and "nan".
    std::string accepted;
    if (*p == '+' || *p == '-')
        accepted.push_back(*p++);
    bool anyDigit = false;
    for (; isDigit(*p); ++p, anyDigit = true)
        accepted.push_back(*p);
    if (*p == '.') {
        accepted.push_back(*p++);
        for (; isDigit(*p); ++p, anyDigit = true)
            accepted.push_back(*p);
    }
    if (!anyDigit)
        return 0.0;
    if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        if (isDigit(*q)) {
            accepted.push_back('e');
            if (q != p + 1)
                accepted.push_back(p[1]);  // the exponent's sign
            for (; isDigit(*q); ++q)
                accepted.push_back(*q);
        }
    }
    const int savedErrno = errno;
    const double value = strtod_l(accepted.c_str(), nullptr, cLocale());
    errno = savedErrno;
    return value;
}

double wtof(const char16_t* text) { return crt::atof(narrowForParsing(text).c_str()); }

int atoi(const char* text) { return static_cast<int>(readSaturated(text, INT_MIN, INT_MAX)); }

int wtoi(const char16_t* text) { return crt::atoi(narrowForParsing(text).c_str()); }

long long atoi64(const char* text) { return readSaturated(text, LLONG_MIN, LLONG_MAX); }

long long wtoi64(const char16_t* text) { return crt::atoi64(narrowForParsing(text).c_str()); }

unsigned long long strtoui64(const char* text, char** end, int base)
{
    unsigned long long value = 0;
    const char* stop = text;
    if (text != nullptr && (base == 0 || (base >= 2 && base <= 36))) {
        const DigitRun run = readSignedDigits(skipSpace(text), base, true);
        if (run.end != nullptr) {
            stop = run.end;
            value = run.overflow ? ULLONG_MAX : run.negative ? 0ULL - run.magnitude : run.magnitude;
        }
    }
    if (end != nullptr)
        *end = const_cast<char*>(stop);
    return value;
}

unsigned long long wcstoui64(const char16_t* text, char16_t** end, int base)
{
    const std::string ascii = narrowForParsing(text);
    char* stop = nullptr;
    const unsigned long long value = crt::strtoui64(ascii.c_str(), &stop, base);
    if (end != nullptr)
        *end = text == nullptr ? nullptr : const_cast<char16_t*>(text) + (stop - ascii.c_str());
    return value;
}

}  // namespace crt
