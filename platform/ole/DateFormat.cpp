// The date formatter: the numeric codes are done here, the rest by strftime
// under a private "C" locale object, so that no locale setting of the process
// changes the text.
#include "platform/ole/DateParts.h"
#include "platform/ole/OleDate.h"

#include <charconv>
#include <clocale>
#include <ctime>
#include <locale.h>

namespace ole {

namespace {

// Created once, on the first call, and kept for the life of the process. If newlocale fails, the
// null result is cached as well, so every later strftime code fails and FormatSystemTime returns
// an empty text.
locale_t CLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Writes the decimal digits of value, with leading zeros up to minDigits. A value with more digits
// is never cut, so a year of 12345 under "%Y" stays five digits.
void AppendNumber(std::u16string& out, unsigned value, int minDigits)
{
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    for (int pad = minDigits - static_cast<int>(result.ptr - digits); pad > 0; --pad)
        out.push_back(u'0');
    for (const char* p = digits; p != result.ptr; ++p)
        out.push_back(static_cast<char16_t>(*p));
}

// One code through strftime; false when the locale object is missing.
bool AppendStrftime(std::u16string& out, const char* code, const struct tm& fields)
{
    const locale_t locale = CLocale();
    if (locale == static_cast<locale_t>(nullptr))
        return false;
    // strftime_l returns 0 when the result and its NUL do not fit, so an oversized expansion
    // appends nothing rather than a cut text.
    char buffer[kFormatBufferUnits];
    const size_t length = strftime_l(buffer, sizeof buffer, code, &fields, locale);
    for (size_t i = 0; i < length; ++i)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(buffer[i])));
    return true;
}

}  // namespace

std::u16string FormatSystemTime(std::u16string_view format, const SYSTEMTIME& time)
{
    const struct tm fields = TmFromSystemTime(time);
    std::u16string out;
    // The output is capped. Once it reaches kFormatBufferUnits units the loop stops, and the check
    // after the loop turns that into an empty result.
    for (size_t i = 0; i < format.size() && out.size() < kFormatBufferUnits; ++i) {
        const char16_t c = format[i];
        // A lone '%' at the very end is copied as written.
        if (c != u'%' || i + 1 == format.size()) {
            out.push_back(c);
            continue;
        }
        char16_t code = format[++i];
        switch (code) {
        case u'Y':
            AppendNumber(out, time.wYear, 1);
            continue;
        case u'm':
            AppendNumber(out, time.wMonth, 2);
            continue;
        case u'd':
            AppendNumber(out, time.wDay, 2);
            continue;
        case u'H':
            AppendNumber(out, time.wHour, 2);
            continue;
        case u'M':
            AppendNumber(out, time.wMinute, 2);
            continue;
        case u'S':
            AppendNumber(out, time.wSecond, 2);
            continue;
        case u'%':
            out.push_back(u'%');
            continue;
        case u'Z':
            continue;  // the fields carry no zone
        default:
            break;
        }
        // Holds '%', an optional E or O modifier and the code letter; the zero fill supplies the
        // terminating NUL.
        char spec[4] = {'%', 0, 0, 0};
        size_t used = 1;
        if ((code == u'E' || code == u'O') && i + 1 < format.size()) {
            spec[used++] = static_cast<char>(code);
            code = format[++i];
        }
        if (code >= 0x80 || code == 0) {
            // Not a code: keep the text as written.
            out.append(u"%");
            // When a modifier was read, it is put back after the '%' and before the unit.
            if (used == 2)
                out.push_back(static_cast<char16_t>(spec[1]));
            out.push_back(code);
            continue;
        }
        spec[used] = static_cast<char>(code);
        // Every other code, unknown letters included, goes to strftime with the fields from
        // TmFromSystemTime. Only a missing locale object makes the whole result empty.
        if (!AppendStrftime(out, spec, fields))
            return std::u16string();
    }
    if (out.size() >= kFormatBufferUnits)
        return std::u16string();
    return out;
}

}  // namespace ole
