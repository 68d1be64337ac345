// Number texts and formatting of LStringA and LStringW: printf-style
// formatting, the number constructors and operands, digit texts, thousands
// grouping, the fixed-decimals float text and the parsers.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lib/base/text/LString.h"
#include "lib/base/text/IntegerTruncation.h"
#include "platform/win32/text/CrtNumbers.h"
#include "platform/win32/text/WideFormat.h"

namespace {

// ---- Number texts (the C locale is the only one the process uses) ------------------

template <typename T>
std::string Decimal64(T v)
{
    // A 32-byte buffer holds any 64-bit decimal, which takes at most 20 characters with the sign.
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, result.ptr);
}

// Doubles under "%f" can run to hundreds of digits: measured first.
std::string FixedText(double v)
{
    // A null buffer measures the output. The second call gets size + 1 so snprintf can put its NUL
    // into the string's own terminator slot. A negative measure gives an empty text.
    const int n = std::snprintf(nullptr, 0, "%f", v);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        std::snprintf(out.data(), out.size() + 1, "%f", v);
    return out;
}

// Each generated function formats into a 64-byte stack buffer, and a negative formatter result
// gives an empty text.
#define LSTRING_SHORT_NUMBER(name, Type, format)                     \
    std::string name(Type v)                                         \
    {                                                                \
        char buf[64];                                                \
        const int n = std::snprintf(buf, sizeof buf, format, v);     \
        return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0); \
    }

LSTRING_SHORT_NUMBER(ShortText, short, "%hd")
LSTRING_SHORT_NUMBER(UShortText, unsigned short, "%hu")
LSTRING_SHORT_NUMBER(IText, int, "%i")
LSTRING_SHORT_NUMBER(DText, int, "%d")
LSTRING_SHORT_NUMBER(UText, unsigned int, "%u")
LSTRING_SHORT_NUMBER(LText, long, "%ld")
LSTRING_SHORT_NUMBER(ULText, unsigned long, "%lu")
LSTRING_SHORT_NUMBER(GText, double, "%g")
LSTRING_SHORT_NUMBER(G32Text, double, "%.32g")
LSTRING_SHORT_NUMBER(LGText, long double, "%Lg")
LSTRING_SHORT_NUMBER(HexText, unsigned int, "%X")

#undef LSTRING_SHORT_NUMBER

// Number texts are ASCII, so widening is unit by unit.
std::u16string Widened(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// ---- Double to integer, as x86 truncation does it ------------------------------------

// Values in [2^63, 2^64) convert as unsigned; everything else as the signed
// truncation does.
unsigned long long TruncToUInt64(double v)
{
    // The bounds are 2^63 and 2^64. Values in that range do not fit the signed truncation, so they
    // are converted directly; all others go through TruncToInt64 and are reinterpreted as
    // unsigned.
    if (v >= 9223372036854775808.0 && v < 18446744073709551616.0)
        return static_cast<unsigned long long>(v);
    return static_cast<unsigned long long>(TruncToInt64(v));
}

// ---- Grouping and hexadecimal digits shared by both widths ---------------------------

template <typename S>
S Grouped(const S& t)
{
    using C = typename S::value_type;
    // Texts of three characters or fewer are returned as they are. A leading '-' is copied first
    // and is not counted as a digit: "-1234567" has 7 digits and 2 separators, and its first group
    // is 7 - 6 = 1, giving "-1,234,567".
    const size_t n = t.size();
    if (n <= 3)
        return t;
    const size_t sign = t[0] == C('-') ? 1 : 0;
    const size_t digits = n - sign;
    const size_t separators = (digits - 1) / 3;
    if (separators == 0)
        return t;
    S out;
    out.reserve(n + separators);
    out.append(t, 0, sign);
    size_t group = digits - separators * 3;  // 1 to 3 digits before the first ','
    for (size_t i = sign; i < n; ++i) {
        if (group == 0) {
            out.push_back(C(','));
            group = 3;
        }
        out.push_back(t[i]);
        --group;
    }
    return out;
}

// The value is read through memcpy as a 64-bit unsigned integer and emitted from the highest
// nibble down. Leading zero nibbles are skipped, so 0xFF gives "FF", while a zero value or a null
// pointer leaves the text empty, not "0".
template <typename S>
S& SetHex64Digits(S& text, const void* value)
{
    using C = typename S::value_type;
    static const char kDigits[] = "0123456789ABCDEF";
    text.clear();
    if (!value)
        return text;
    uint64_t v;
    std::memcpy(&v, value, sizeof v);
    for (int shift = 60; shift >= 0; shift -= 4) {
        const unsigned digit = static_cast<unsigned>(v >> shift) & 0xF;
        if (text.empty() && digit == 0)
            continue;  // leading zeros
        text.push_back(C(kDigits[digit]));
    }
    return text;
}

// ---- Parsers shared by both widths ------------------------------------------------------

template <typename S>
S Ascii(const char* p)
{
    // Each char is widened unchanged; this only ever builds ASCII literals such as "E+" and "0X"
    // in the text's own width.
    S out;
    for (; *p; ++p)
        out.push_back(typename S::value_type(*p));
    return out;
}

double Atof(const LStringA& s) { return crt::atof(s.c_str()); }
double Atof(const LStringW& s) { return crt::wtof(s.c_str()); }
int Atoi(const LStringA& s) { return crt::atoi(s.c_str()); }
int Atoi(const LStringW& s) { return crt::wtoi(s.c_str()); }
long long Atoi64(const LStringA& s) { return crt::atoi64(s.c_str()); }
long long Atoi64(const LStringW& s) { return crt::wtoi64(s.c_str()); }
unsigned long long StrToUI64(const LStringA& s) { return crt::strtoui64(s.c_str(), nullptr, 10); }
// The wide reader passes base 0, so the C library picks the base from a "0x" or leading "0"
// prefix; the narrow reader above always reads base 10.
unsigned long long StrToUI64(const LStringW& s) { return crt::wcstoui64(s.c_str(), nullptr, 0); }

// The exponent form: the first "E+" (else "E-") of the text itself, upper
// case only; mantissa and exponent are read from the upper-cased copy.
template <typename S>
bool ExponentForm(const S& text, double& value)
{
    int a = text.Find(Ascii<S>("E+"));
    double sign = 1.0;
    if (a < 0) {
        a = text.Find(Ascii<S>("E-"));
        sign = -1.0;
    }
    if (a < 0)
        return false;
    const S upper = text.Upper();
    // Mid is 1-based, so Mid(1, a) is exactly the a characters before 'E', and Mid(a + 3, ...)
    // starts just behind the sign.
    const double mantissa = upper.Mid(1, a).ToDouble();
    const double exponent = upper.Mid(a + 3, upper.Length() - a - 2).ToDouble();
    value = std::pow(10.0, sign * exponent) * mantissa;
    return true;
}

// The "0X" form: r = r * 16 + digit in the result's width, every character
// other than 0-9 and A-F counting as digit 0.
template <typename T, typename S>
bool HexForm(const S& text, T& value)
{
    // Example: "0x1F" is upper-cased to "0X1F", and the digits "1F" give 1, then 1*16 + 15 = 31.
    const S upper = text.Upper();
    if (!(upper.Mid(1, 2) == Ascii<S>("0X")))
        return false;
    T r = 0;
    for (auto c : upper.Mid(3, upper.Length() - 2)) {
        T digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<T>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<T>(c - 'A') + 10;
        // T is unsigned, so extra digits wrap: with uint32_t only the low 32 bits of the value are
        // kept.
        r = static_cast<T>(r * 16 + digit);
    }
    value = r;
    return true;
}

template <typename S>
double ParseDouble(const S& text)
{
    double value;
    if (ExponentForm(text, value))
        return value;
    // A '%' marks a percentage: "50%" reads the "50" before it and returns 0.5. This is tested
    // only after the exponent form.
    const int b = text.Find(Ascii<S>("%"));
    if (b >= 0)
        return text.Upper().Mid(1, b).ToDouble() * 0.01;
    return Atof(text);
}

template <typename S>
int ParseInt(const S& text)
{
    // The forms are tried in order: exponent, "0X" prefix, then the plain C-library reader. Hex
    // bits are reinterpreted as signed, so "0xFFFFFFFF" gives -1.
    double d;
    if (ExponentForm(text, d))
        return TruncToInt32(d);
    uint32_t hex;
    if (HexForm(text, hex))
        return static_cast<int>(hex);
    return Atoi(text);
}

template <typename S>
unsigned int ParseUInt(const S& text)
{
    // Values pass through 64 bits and keep their low 32, so "-1" gives 4294967295.
    double d;
    if (ExponentForm(text, d))
        return static_cast<unsigned int>(static_cast<unsigned long long>(TruncToInt64(d)));
    uint32_t hex;
    if (HexForm(text, hex))
        return hex;
    return static_cast<unsigned int>(static_cast<unsigned long long>(Atoi64(text)));
}

template <typename S>
long long ParseInt64(const S& text)
{
    double d;
    if (ExponentForm(text, d))
        return TruncToInt64(d);
    uint64_t hex;
    if (HexForm(text, hex))
        return static_cast<long long>(hex);
    return Atoi64(text);
}

template <typename S>
unsigned long long ParseUInt64(const S& text)
{
    double d;
    if (ExponentForm(text, d))
        return TruncToUInt64(d);
    uint64_t hex;
    if (HexForm(text, hex))
        return hex;
    return StrToUI64(text);
}

}  // namespace

// ---- Narrow number constructors and operands ---------------------------------------------

LStringA::LStringA(char c) : std::string(1, c) {}
// Widths up to long are printed with printf formats, and the 64-bit types with to_chars; all give
// plain decimal.
LStringA::LStringA(short v) : std::string(ShortText(v)) {}
LStringA::LStringA(unsigned short v) : std::string(UShortText(v)) {}
LStringA::LStringA(int v) : std::string(IText(v)) {}
LStringA::LStringA(unsigned int v) : std::string(UText(v)) {}
LStringA::LStringA(long v) : std::string(LText(v)) {}
LStringA::LStringA(unsigned long v) : std::string(ULText(v)) {}
LStringA::LStringA(long long v) : std::string(Decimal64(v)) {}
LStringA::LStringA(unsigned long long v) : std::string(Decimal64(v)) {}
// "%f" always prints six decimals, so 1.5 gives "1.500000".
LStringA::LStringA(double v) : std::string(FixedText(v)) {}

// The number's text is appended, e.g. "n=" + 5 gives "n=5". The char overload appends the
// character itself, not its code.
#define LSTRINGA_NUMBER_PLUS(Type)             \
    LStringA LStringA::operator+(Type v) const \
    {                                          \
        LStringA out(*this);                   \
        out.append(LStringA(v));               \
        return out;                            \
    }

LSTRINGA_NUMBER_PLUS(char)
LSTRINGA_NUMBER_PLUS(short)
LSTRINGA_NUMBER_PLUS(unsigned short)
LSTRINGA_NUMBER_PLUS(int)
LSTRINGA_NUMBER_PLUS(unsigned int)
LSTRINGA_NUMBER_PLUS(long)
LSTRINGA_NUMBER_PLUS(unsigned long)
LSTRINGA_NUMBER_PLUS(long long)
LSTRINGA_NUMBER_PLUS(unsigned long long)
LSTRINGA_NUMBER_PLUS(double)

#undef LSTRINGA_NUMBER_PLUS

// ---- Wide number constructors ---------------------------------------------------------------

LStringW::LStringW(char c)
{
    // "%c" of a char widens it as a signed value; NUL ends the text at once.
    if (c != '\0')
        push_back(static_cast<char16_t>(static_cast<signed char>(c)));
}
// Wide number texts are the narrow printf texts widened unit by unit.
LStringW::LStringW(short v) : std::u16string(Widened(ShortText(v))) {}
LStringW::LStringW(int v) : std::u16string(Widened(DText(v))) {}
LStringW::LStringW(unsigned int v) : std::u16string(Widened(UText(v))) {}
LStringW::LStringW(long v) : std::u16string(Widened(LText(v))) {}
LStringW::LStringW(unsigned long v) : std::u16string(Widened(ULText(v))) {}
LStringW::LStringW(long long v) : std::u16string(Widened(Decimal64(v))) {}
LStringW::LStringW(unsigned long long v) : std::u16string(Widened(Decimal64(v))) {}
// "%g" keeps six significant digits and drops trailing zeros, so 1.5f gives "1.5".
LStringW::LStringW(float v) : std::u16string(Widened(GText(v))) {}
// "%.32g" prints up to 32 significant digits, so 0.1 shows the digits of its binary error instead
// of just 0.1.
LStringW::LStringW(double v) : std::u16string(Widened(G32Text(v))) {}
LStringW::LStringW(long double v) : std::u16string(Widened(LGText(v))) {}

// ---- Narrow formatting ------------------------------------------------------------------------
// Each output is measured first and formatted into a new text of exactly that
// size, which then replaces or extends this one; so an argument that points
// into this text stays valid while it is read.

namespace {

// The formatted output in a text of its own, measured first; -1 (and out
// untouched) when the formatter rejects the format.
__attribute__((format(printf, 2, 0))) int FormatInto(std::string& out, const char* format, va_list args)
{
    // The measuring call consumes a va_list, so it works on a copy and leaves args unread for the
    // second, writing call.
    va_list measure;
    va_copy(measure, args);
    const int n = crt::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n < 0)
        return -1;
    out.assign(static_cast<size_t>(n), '\0');
    // size + 1 lets the formatter put its NUL into the string's terminator slot.
    crt::vsnprintf(out.data(), out.size() + 1, format, args);
    return n;
}

}  // namespace

// A null format leaves an empty text and returns 0. A rejected format returns -1 and also empties
// the text, because out is still empty when it is moved in.
int LStringA::FormatV(const char* format, va_list args)
{
    std::string out;
    const int n = format ? FormatInto(out, format, args) : 0;
    std::string::operator=(std::move(out));
    return n;
}

int LStringA::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = FormatV(format, args);
    va_end(args);
    return n;
}

LStringA& LStringA::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
    return *this;
}

// This returns the new total length, not the piece's. A null format appends nothing, and a
// rejected format returns -1 with the text unchanged.
int LStringA::AppendFormat(const char* format, va_list args)
{
    std::string piece;
    if (format && FormatInto(piece, format, args) < 0)
        return -1;
    append(piece);
    return Length();
}

// ---- Wide formatting ----------------------------------------------------------------------------

namespace {
// Wide output is cut at this many units.
constexpr size_t kWideFormatUnits = 500;
}

int LStringW::FormatV(const char16_t* format, va_list args)
{
    if (!format) {
        clear();
        return 0;
    }
    // The buffer is zero-filled, so units the formatter never writes read as NUL.
    char16_t buffer[kWideFormatUnits] = {};
    const int result = crt::vsnwprintf(buffer, kWideFormatUnits, format, args);
    // The formatter leaves the buffer unterminated when the output fills it:
    // read no further than what it wrote, and up to a NUL inside it.
    const size_t written = result >= 0 ? std::min(static_cast<size_t>(result), kWideFormatUnits) : kWideFormatUnits;
    // The text ends at the first NUL within what was written, e.g. a result of 12 reads at most 12
    // units.
    size_t length = std::u16string_view(buffer, written).find(u'\0');
    if (length == std::u16string_view::npos)
        length = written;
    // A cut output never ends in the first half of a surrogate pair.
    if (result < 0 && length == kWideFormatUnits && buffer[length - 1] >= 0xD800 && buffer[length - 1] <= 0xDBFF)
        --length;
    assign(buffer, length);
    // The formatter's own result is returned unchanged, even when the text was cut.
    return result;
}

int LStringW::Format(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = FormatV(format, args);
    va_end(args);
    return n;
}

int LStringW::Format(const char* format, ...)
{
    // The narrow format is widened through LStringW's char constructor, then used as a wide
    // format.
    const LStringW wideFormat(format);
    va_list args;
    va_start(args, format);
    const int n = FormatV(wideFormat.c_str(), args);
    va_end(args);
    return n;
}

LStringW& LStringW::Printf(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
    return *this;
}

LStringW& LStringW::Printf(const char* format, ...)
{
    const LStringW wideFormat(format);
    va_list args;
    va_start(args, format);
    FormatV(wideFormat.c_str(), args);
    va_end(args);
    return *this;
}

// ---- Digit texts ------------------------------------------------------------------------------------

int LStringA::SetHex(int value) { return SetHex(static_cast<unsigned int>(value)); }

// "%X" gives uppercase digits without leading zeros, e.g. 255 gives "FF" and 0 gives "0", unlike
// SetHex64, which leaves zero empty.
int LStringA::SetHex(unsigned int value)
{
    std::string::operator=(HexText(value));
    return Length();
}

LStringA& LStringA::SetHex64(const long long* value) { return SetHex64Digits(*this, value); }
LStringA& LStringA::SetHex64(const unsigned long long* value) { return SetHex64Digits(*this, value); }
LStringA& LStringA::SetHex64(const long* value) { return SetHex64Digits(*this, value); }
LStringA& LStringA::SetHex64(const unsigned long* value) { return SetHex64Digits(*this, value); }

// Each byte gives two uppercase digits, high nibble first, e.g. {0x0A, 0xFF} gives "0AFF".
void LStringA::SetHexBytes(const unsigned char* data, int length)
{
    static const char kDigits[] = "0123456789ABCDEF";
    clear();
    if (!data || length <= 0)
        return;
    reserve(static_cast<size_t>(length) * 2);
    for (int i = 0; i < length; ++i) {
        push_back(kDigits[data[i] >> 4]);
        push_back(kDigits[data[i] & 0xF]);
    }
}

// Each byte gives eight digits, most significant bit first, e.g. 5 gives "00000101". The return
// value is the byte count, not the text length.
int LStringA::SetBinaryDigits(const char* data, int length)
{
    clear();
    if (!data || length <= 0)
        return 0;
    reserve(static_cast<size_t>(length) * 8);
    for (int i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        for (int bit = 7; bit >= 0; --bit)
            push_back(((byte >> bit) & 1) ? '1' : '0');
    }
    return length;
}

// The text is grouped as given; nothing checks that it is all digits.
void LStringA::SetThousands(LStringA digits) { std::string::operator=(Grouped<std::string>(digits)); }
void LStringA::SetThousands(int value) { SetThousands(LStringA(value)); }
void LStringA::SetThousands(unsigned int value) { SetThousands(LStringA(value)); }
void LStringA::SetThousands(long value) { SetThousands(LStringA(value)); }
void LStringA::SetThousands(unsigned long value) { SetThousands(LStringA(value)); }
void LStringA::SetThousands(long long value) { SetThousands(LStringA(value)); }
void LStringA::SetThousands(unsigned long long value) { SetThousands(LStringA(value)); }

// The bits are reinterpreted as unsigned, so -1 gives "FFFFFFFF".
int LStringW::SetHex(int value) { return SetHex(static_cast<unsigned int>(value)); }

int LStringW::SetHex(unsigned int value)
{
    std::u16string::operator=(Widened(HexText(value)));
    return Length();
}

LStringW& LStringW::SetHex64(const long long* value) { return SetHex64Digits(*this, value); }
LStringW& LStringW::SetHex64(const unsigned long long* value) { return SetHex64Digits(*this, value); }
LStringW& LStringW::SetHex64(const long* value) { return SetHex64Digits(*this, value); }
LStringW& LStringW::SetHex64(const unsigned long* value) { return SetHex64Digits(*this, value); }

void LStringW::SetThousands(LStringW digits) { std::u16string::operator=(Grouped<std::u16string>(digits)); }
void LStringW::SetThousands(int value) { SetThousands(LStringW(value)); }
void LStringW::SetThousands(unsigned int value) { SetThousands(LStringW(value)); }
void LStringW::SetThousands(long value) { SetThousands(LStringW(value)); }
void LStringW::SetThousands(unsigned long value) { SetThousands(LStringW(value)); }
void LStringW::SetThousands(long long value) { SetThousands(LStringW(value)); }
void LStringW::SetThousands(unsigned long long value) { SetThousands(LStringW(value)); }

void LStringW::SetFloat(float value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    if (!std::isfinite(value)) {
        // "inf", "-inf", "nan" or "-nan", as the C library prints them.
        std::u16string::operator=(Widened(FixedText(static_cast<double>(value))));
        return;
    }
    // Negative values are formatted as their magnitude with '-' put in front, so the rounding
    // below only sees values of zero or more; -0.0f is not below zero and gets no sign.
    if (value < 0.0f) {
        LStringW magnitude;
        magnitude.SetFloat(-value, decimals);
        std::u16string::operator=(u"-" + magnitude);
        return;
    }
    // "%.0<k>f": a fraction that rounds up to one reads as 1 and carries.
    LStringW format;
    // "%%" becomes a literal '%', so decimals 2 builds "%.02f", a precision of 2.
    format.Format(u"%%.0%df", decimals);
    LStringW fractionText;
    // From 2^63 on the integer part does not fit 64 bits. Such a float is a
    // whole number (no float of 2^24 or more has a fraction), so its exact
    // digits are grouped and the fraction is zero.
    if (value >= 9223372036854775808.0f) {
        // to_chars in fixed form with precision 0 prints the float's exact integer digits.
        char digits[48];
        const auto result =
            std::to_chars(digits, digits + sizeof digits, static_cast<double>(value), std::chars_format::fixed, 0);
        SetThousands(LStringW(Widened(std::string(digits, result.ptr))));
        fractionText.Format(format.c_str(), 0.0);
    } else {
        // Integer part (64-bit), and the fraction in single precision.
        long long integer = TruncToInt64(value);
        // fraction lies in [0, 1). Example: 2.996f with 2 decimals gives fraction text "1.00", so
        // the carry is 1, the integer becomes 3 and the result is "3.00".
        const float fraction = value - static_cast<float>(integer);
        fractionText.Format(format.c_str(), static_cast<double>(fraction));
        const int carry = fractionText.ToInt();
        if (carry > 0)
            integer += carry;
        SetThousands(integer);
    }
    // Only the text from '.' onward is appended. With 0 decimals there is no point, so 1234.25f
    // gives "1,234".
    const int point = fractionText.Find(u".");
    if (point >= 0)
        append(fractionText, static_cast<size_t>(point));
}

// ---- Parsers ---------------------------------------------------------------------------------------------

double LStringA::ToDouble() const { return ParseDouble(*this); }
int LStringA::ToInt() const { return ParseInt(*this); }
unsigned int LStringA::ToUInt() const { return ParseUInt(*this); }
long long LStringA::ToInt64() const { return ParseInt64(*this); }
unsigned long long LStringA::ToUInt64() const { return ParseUInt64(*this); }

double LStringW::ToDouble() const { return ParseDouble(*this); }
int LStringW::ToInt() const { return ParseInt(*this); }
unsigned int LStringW::ToUInt() const { return ParseUInt(*this); }
long long LStringW::ToInt64() const { return ParseInt64(*this); }
unsigned long long LStringW::ToUInt64() const { return ParseUInt64(*this); }

unsigned int LStringA::ToIPv4() const
{
    std::vector<std::string> parts;
    // Empty parts are kept, but a trailing '.' adds no empty last part, so "1.2.3." has 3 parts
    // and gives 0.
    Split(parts, '.', 0, false);
    if (parts.size() != 4)
        return 0;
    uint32_t address = 0;
    for (const std::string& part : parts) {
        // Each octet is masked to 8 bits, so "300" contributes 44.
        const auto octet = static_cast<uint32_t>(LStringA(part).ToInt()) & 0xFF;
        address = (address << 8) | octet;
    }
    return address;
}
