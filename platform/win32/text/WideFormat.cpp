/*
 * Formats printf-style UTF-16 text into a char16_t buffer. Formatter walks the format, parses each
 * conversion into a Spec, and reads its argument from the va_list in order; the resulting text
 * goes to Output, which stores what fits and counts the rest. Strings and characters stay in
 * UTF-16 or are widened from the ANSI code page. Numbers are printed by the narrow snprintf and
 * then padded here in units. Both entry points run in the C locale for the length of the call, and
 * the narrow vsnprintf refuses any format containing %n before handing the rest to the C library.
 */
#include "platform/win32/text/WideFormat.h"

#include "platform/win32/text/CodePage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <string>
#include <sys/types.h>

namespace crt {
namespace {

// Numbers are always formatted in the C locale, whatever locale the process
// or the thread has, so that the decimal point is '.'.
class CLocaleScope {
public:
    // uselocale returns the thread's previous locale, and the destructor puts it back, so the
    // switch lasts only as long as the scope, even when a conversion is refused.
    CLocaleScope() : previous_(uselocale(cLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    static locale_t cLocale()
    {
        // Created once, on first use, and kept for the whole process; every scope shares it.
        static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return locale;
    }
    locale_t previous_;
};

// A number's precision is clipped to this many digits, as the original
// runtime did, so that one conversion's text stays bounded.
constexpr int kMaxPrecision = 512;

// Where the formatted units go: the first `count` units are stored, the rest
// are only counted.
class Output {
public:
    // A null buffer stores nothing, whatever count says, so the same code both measures and
    // writes.
    Output(char16_t* buf, size_t count) : buf_(buf), count_(buf == nullptr ? 0 : count) {}

    // Stores only the units that fall below count_, but advances total_ by all n, so total_ is the
    // length the whole text needs.
    void fill(char16_t unit, size_t n)
    {
        for (size_t i = total_; i < count_ && i - total_ < n; ++i)
            buf_[i] = unit;
        total_ += n;
    }
    void put(char16_t unit) { fill(unit, 1); }
    // Copies the part that still fits. For example, with count_ 5, total_ 3 and n 4, two units are
    // stored and total_ becomes 7.
    void put(const char16_t* units, size_t n)
    {
        if (total_ < count_)
            std::memcpy(buf_ + total_, units, std::min(n, count_ - total_) * sizeof(char16_t));
        total_ += n;
    }
    // Each byte is widened to one unit, which suits the ASCII text that snprintf gives for
    // numbers.
    void putAscii(const char* text, size_t n)
    {
        for (size_t i = 0; i < n && total_ + i < count_; ++i)
            buf_[total_ + i] = static_cast<unsigned char>(text[i]);
        total_ += n;
    }
    uint64_t total() const { return total_; }

private:
    char16_t* buf_;
    size_t count_;
    // Kept in 64 bits so that vsnwprintf can compare the final length against INT_MAX.
    uint64_t total_ = 0;
};

enum class Size { None, hh, h, l, ll, L, j, z, t, I64, I32, Ptr, w };

struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = 0;
    int precision = -1;  // -1: none given
    Size size = Size::None;
    char16_t conversion = 0;
};

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads a decimal field of a conversion; false when it exceeds INT_MAX.
bool readNumber(const char16_t*& p, int& value)
{
    // Accumulates in long long and stops as soon as the value passes INT_MAX, so a width of
    // 99999999999 is refused instead of wrapping. With no digits, value becomes 0.
    long long v = 0;
    for (; isDigit(*p); ++p) {
        v = v * 10 + (*p - u'0');
        if (v > INT_MAX)
            return false;
    }
    value = static_cast<int>(v);
    return true;
}

// Reads the size prefix of a conversion, if any.
Size readSize(const char16_t*& p)
{
    // Moves p past the n prefix characters and yields their size.
    const auto take = [&p](int n, Size size) {
        p += n;
        return size;
    };
    switch (p[0]) {
    case u'h':
        return p[1] == u'h' ? take(2, Size::hh) : take(1, Size::h);
    case u'l':
        return p[1] == u'l' ? take(2, Size::ll) : take(1, Size::l);
    case u'L':
        return take(1, Size::L);
    case u'j':
        return take(1, Size::j);
    case u'z':
        return take(1, Size::z);
    case u't':
        return take(1, Size::t);
    case u'w':
        return take(1, Size::w);
    case u'I':
        // I64 and I32 name the width; a bare I is pointer-sized.
        if (p[1] == u'6' && p[2] == u'4')
            return take(3, Size::I64);
        if (p[1] == u'3' && p[2] == u'2')
            return take(3, Size::I32);
        return take(1, Size::Ptr);
    default:
        return Size::None;
    }
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

// n units of a text cut at a precision: never ends with the first half of a
// surrogate pair.
size_t cutAtPrecision(const char16_t* text, size_t n, int precision)
{
    // For example, "ab" followed by D83D DE00 with precision 3 is cut to 3 units, then to 2
    // because the third unit is a high surrogate; the pair is dropped whole.
    if (precision >= 0 && n > static_cast<size_t>(precision))
        n = static_cast<size_t>(precision);
    if (precision >= 0 && n == static_cast<size_t>(precision) && n > 0 && isHighSurrogate(text[n - 1]))
        --n;
    return n;
}

// Narrow text in the ANSI code page, as UTF-16.
std::u16string fromAnsi(const char* text, size_t length)
{
    std::u16string wide;
    if (length == 0)
        return wide;
    // MultiByteToWideChar takes an int length, so longer input is clipped to INT_MAX bytes.
    const int n = length > INT_MAX ? INT_MAX : static_cast<int>(length);
    // The first call only measures; when it fails or gives nothing, the result is an empty string.
    const int units = MultiByteToWideChar(CP_ACP, 0, text, n, nullptr, 0);
    if (units <= 0)
        return wide;
    wide.resize(static_cast<size_t>(units));
    const int written = MultiByteToWideChar(CP_ACP, 0, text, n, wide.data(), units);
    // If the second call fails, the string is emptied instead of keeping units that were never
    // written.
    wide.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return wide;
}

class Formatter {
public:
    Formatter(char16_t* buf, size_t count, va_list* args) : out_(buf, count), args_(args) {}

    // Formats the whole text; false when the format is refused.
    bool run(const char16_t* format)
    {
        // Literal units are copied one at a time; each '%' hands p to parseSpec, which leaves it
        // just past the conversion letter.
        for (const char16_t* p = format; *p != 0;) {
            if (*p != u'%') {
                out_.put(*p++);
                continue;
            }
            ++p;
            Spec spec;
            // The first refused conversion stops the whole text, and vsnwprintf then returns -1.
            if (!parseSpec(p, spec) || !convert(spec))
                return false;
        }
        return true;
    }

    uint64_t total() const { return out_.total(); }

private:
    bool parseSpec(const char16_t*& p, Spec& spec)
    {
        // Flags may come in any order and may repeat.
        for (;; ++p) {
            if (*p == u'-')
                spec.left = true;
            else if (*p == u'+')
                spec.plus = true;
            else if (*p == u' ')
                spec.space = true;
            else if (*p == u'#')
                spec.alt = true;
            else if (*p == u'0')
                spec.zero = true;
            else
                break;
        }
        if (*p == u'*') {
            ++p;
            // Read as int and held in long long so that negating INT_MIN cannot overflow. A
            // negative width turns on left alignment: -5 gives width 5 with '-'.
            const long long width = va_arg(*args_, int);
            if (width < 0)
                spec.left = true;
            spec.width = static_cast<int>(std::min<long long>(width < 0 ? -width : width, INT_MAX));
        } else if (!readNumber(p, spec.width)) {
            return false;
        }
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                ++p;
                // A negative precision from the arguments counts as no precision given.
                const int precision = va_arg(*args_, int);
                spec.precision = precision < 0 ? -1 : precision;
            } else if (!readNumber(p, spec.precision)) {
                return false;
            }
        }
        spec.size = readSize(p);
        spec.conversion = *p;
        // A format that ends right after '%' or its fields has no conversion letter and is
        // refused.
        if (spec.conversion == 0)
            return false;
        ++p;
        return true;
    }

    bool convert(Spec& spec)
    {
        switch (spec.conversion) {
        case u'%':
            out_.put(u'%');
            return true;
        case u'c':
        case u'C':
            return character(spec);
        case u's':
        case u'S':
            return string(spec);
        case u'd':
        case u'i':
            return signedInteger(spec);
        case u'u':
        case u'o':
        case u'x':
        case u'X':
            return unsignedInteger(spec);
        case u'p':
            if (spec.size != Size::None)
                return false;
            // Printed as upper-case hex, zero-extended to the pointer's full width: 16 digits for
            // an 8-byte pointer.
            spec.precision = static_cast<int>(2 * sizeof(void*));
            spec.conversion = u'X';
            return integerText(spec, reinterpret_cast<uintptr_t>(va_arg(*args_, void*)), false);
        case u'e':
        case u'E':
        case u'f':
        case u'F':
        case u'g':
        case u'G':
        case u'a':
        case u'A':
            return floating(spec);
        default:
            return false;  // %n and everything unknown
        }
    }

    // Whether a %c or %s conversion takes a wide argument: h is narrow, l and
    // w are wide, and without a size the lower-case letter is wide.
    static bool wideArgument(const Spec& spec, bool& wide)
    {
        switch (spec.size) {
        case Size::None:
            // So %s and %c take char16_t text while %S and %C take ANSI text; %hs, %ls and %ws
            // override the letter.
            wide = spec.conversion == u'c' || spec.conversion == u's';
            return true;
        case Size::h:
            wide = false;
            return true;
        case Size::l:
        case Size::w:
            wide = true;
            return true;
        // Any other size on %c or %s refuses the format.
        default:
            return false;
        }
    }

    // Padding goes before the text, as '0's with the zero flag; with '-' it goes after, and is
    // always spaces.
    void padded(const Spec& spec, const char16_t* text, size_t n)
    {
        const size_t padding = static_cast<size_t>(spec.width) > n ? static_cast<size_t>(spec.width) - n : 0;
        if (!spec.left)
            out_.fill(spec.zero ? u'0' : u' ', padding);
        out_.put(text, n);
        if (spec.left)
            out_.fill(u' ', padding);
    }

    bool character(const Spec& spec)
    {
        bool wide = false;
        if (!wideArgument(spec, wide))
            return false;
        // Character arguments arrive promoted to int.
        const int value = va_arg(*args_, int);
        if (wide) {
            // The wide form keeps only the low 16 bits, as one unit.
            const char16_t unit = static_cast<char16_t>(static_cast<unsigned>(value));
            padded(spec, &unit, 1);
        } else {
            const char byte = static_cast<char>(value);
            // The narrow form goes through the ANSI code page, so its length in units is whatever
            // MultiByteToWideChar returns for that byte.
            const std::u16string text = fromAnsi(&byte, 1);
            padded(spec, text.data(), text.size());
        }
        return true;
    }

    bool string(const Spec& spec)
    {
        bool wide = false;
        if (!wideArgument(spec, wide))
            return false;
        // A null pointer prints this text for both wide and narrow strings, still cut by the
        // precision.
        static const char16_t kNull[] = u"(null)";
        if (wide) {
            const char16_t* text = va_arg(*args_, const char16_t*);
            if (text == nullptr)
                text = kNull;
            // With a precision, no unit past it is read: the text need not
            // have a terminator then.
            size_t n = 0;
            while ((spec.precision < 0 || n < static_cast<size_t>(spec.precision)) && text[n] != 0)
                ++n;
            padded(spec, text, cutAtPrecision(text, n, spec.precision));
            return true;
        }
        const char* text = va_arg(*args_, const char*);
        if (text == nullptr) {
            // 6 is the length of kNull in units.
            padded(spec, kNull, cutAtPrecision(kNull, 6, spec.precision));
            return true;
        }
        // A character of the code pages converted here takes at most four
        // bytes and gives at least one unit, so a precision of p units needs
        // at most 4p bytes.
        size_t limit = SIZE_MAX;
        // For example, precision 3 reads at most 12 bytes; cutAtPrecision then trims the widened
        // text to 3 units.
        if (spec.precision >= 0)
            limit = 4 * static_cast<size_t>(spec.precision);
        const std::u16string wideText = fromAnsi(text, strnlen(text, limit));
        padded(spec, wideText.data(), cutAtPrecision(wideText.data(), wideText.size(), spec.precision));
        return true;
    }

    bool signedInteger(const Spec& spec)
    {
        // Each size reads the type the caller passed (hh and h arrive promoted to int and are
        // narrowed back) and widens it to long long.
        long long value = 0;
        switch (spec.size) {
        case Size::None:
        case Size::I32:
            value = va_arg(*args_, int);
            break;
        case Size::hh:
            // NOLINTNEXTLINE(bugprone-signed-char-misuse): %hhd prints the value as signed
            value = static_cast<signed char>(va_arg(*args_, int));
            break;
        case Size::h:
            value = static_cast<short>(va_arg(*args_, int));
            break;
        case Size::l:
            value = va_arg(*args_, long);
            break;
        case Size::ll:
        case Size::L:
        case Size::I64:
            value = va_arg(*args_, long long);
            break;
        case Size::j:  // NOLINT(bugprone-branch-clone): distinct types, one width here
            value = va_arg(*args_, intmax_t);
            break;
        case Size::z:
            value = va_arg(*args_, ssize_t);
            break;
        case Size::t:
            value = va_arg(*args_, ptrdiff_t);
            break;
        case Size::Ptr:
            value = va_arg(*args_, intptr_t);
            break;
        case Size::w:
            return false;
        }
        // The value travels as unsigned long long, and integerText converts it back to long long
        // for signed conversions, so negative values keep their sign.
        return integerText(spec, static_cast<unsigned long long>(value), true);
    }

    bool unsignedInteger(const Spec& spec)
    {
        unsigned long long value = 0;
        switch (spec.size) {
        case Size::None:
        case Size::I32:
            value = va_arg(*args_, unsigned);
            break;
        case Size::hh:
            value = static_cast<unsigned char>(va_arg(*args_, unsigned));
            break;
        case Size::h:
            value = static_cast<unsigned short>(va_arg(*args_, unsigned));
            break;
        case Size::l:
            value = va_arg(*args_, unsigned long);
            break;
        case Size::ll:
        case Size::L:
        case Size::I64:
            value = va_arg(*args_, unsigned long long);
            break;
        case Size::j:  // NOLINT(bugprone-branch-clone): distinct types, one width here
            value = va_arg(*args_, uintmax_t);
            break;
        case Size::z:
            value = va_arg(*args_, size_t);
            break;
        case Size::t:
            // %tu reads a ptrdiff_t and prints its bits as unsigned.
            value = static_cast<unsigned long long>(va_arg(*args_, ptrdiff_t));
            break;
        case Size::Ptr:
            value = va_arg(*args_, uintptr_t);
            break;
        case Size::w:
            return false;
        }
        return integerText(spec, value, false);
    }

    // The printf spec of one number without width and without the '-' and
    // '0' flags (the width is applied here, in units), e.g. "%+.3ll".
    static std::string numberSpec(const Spec& spec)
    {
        std::string text = "%";
        if (spec.plus)
            text += '+';
        if (spec.space)
            text += ' ';
        if (spec.alt)
            text += '#';
        // Precision is clipped to kMaxPrecision, so %.100000d becomes %.512lld.
        if (spec.precision >= 0)
            text += '.' + std::to_string(std::min(spec.precision, kMaxPrecision));
        return text;
    }

    bool integerText(const Spec& spec, unsigned long long value, bool isSigned)
    {
        // Every integer is printed through ll: %+08.3d becomes "%+.3lld", and its width 8 is
        // applied later in number().
        const std::string format = numberSpec(spec) + "ll" + static_cast<char>(spec.conversion);
        // Zero padding applies only when no precision is given, so in the example above the
        // padding is spaces.
        return number(spec, spec.precision < 0, [&](char* buf, size_t n) {
            return isSigned ? std::snprintf(buf, n, format.c_str(), static_cast<long long>(value))
                            : std::snprintf(buf, n, format.c_str(), value);
        });
    }

    bool floating(const Spec& spec)
    {
        // L selects long double; l and no size both take a double.
        if (spec.size == Size::L) {
            const long double value = va_arg(*args_, long double);
            const std::string format = numberSpec(spec) + "L" + static_cast<char>(spec.conversion);
            return number(spec, std::isfinite(value), [&](char* buf, size_t n) {
                return std::snprintf(buf, n, format.c_str(), value);
            });
        }
        if (spec.size != Size::None && spec.size != Size::l)
            return false;
        const double value = va_arg(*args_, double);
        const std::string format = numberSpec(spec) + static_cast<char>(spec.conversion);
        return number(spec, std::isfinite(value), [&](char* buf, size_t n) {
            return std::snprintf(buf, n, format.c_str(), value);
        });
    }

    // Writes the text that print(buf, n) formats, padded to the width. Zero
    // padding goes after the sign and a "0x" prefix, and only where the C
    // library would apply it (integers without a precision, finite floats).
    template <typename Print>
    bool number(const Spec& spec, bool zeroPadApplies, Print print)
    {
        // Most numbers fit in 128 bytes. snprintf returns the full length it needed, so a longer
        // number is printed again into a string of exactly n + 1 bytes.
        char small[128];
        std::string large;
        const char* text = small;
        int n = print(small, sizeof small);
        if (n < 0)
            return false;
        if (static_cast<size_t>(n) >= sizeof small) {
            large.resize(static_cast<size_t>(n) + 1);
            n = print(large.data(), large.size());
            if (n < 0)
                return false;
            text = large.data();
        }
        const size_t length = static_cast<size_t>(n);
        // The width is compared with the byte length, which equals the unit count because the text
        // is ASCII.
        const size_t padding = static_cast<size_t>(spec.width) > length ? static_cast<size_t>(spec.width) - length : 0;
        if (spec.left) {
            out_.putAscii(text, length);
            out_.fill(u' ', padding);
        } else if (spec.zero && zeroPadApplies) {
            // For example, %#010x of 0x1f prints "0x1f": the prefix "0x" is written first, then
            // six '0's, then "1f", giving "0x0000001f". A sign stays before the zeros in the same
            // way, as in "-00042".
            size_t prefix = 0;
            if (prefix < length && (text[0] == '+' || text[0] == '-' || text[0] == ' '))
                ++prefix;
            if (prefix + 1 < length && text[prefix] == '0' && (text[prefix + 1] == 'x' || text[prefix + 1] == 'X')) {
                prefix += 2;
            }
            out_.putAscii(text, prefix);
            out_.fill(u'0', padding);
            out_.putAscii(text + prefix, length - prefix);
        } else {
            out_.fill(u' ', padding);
            out_.putAscii(text, length);
        }
        return true;
    }

    Output out_;
    // Points at vsnwprintf's copy, so every va_arg advances the one list that all conversions
    // share, in order.
    va_list* args_;
};

}  // namespace

int vsnwprintf(char16_t* buf, size_t count, const char16_t* format, va_list args)
{
    // A null buffer with count 0 only measures; a null buffer with any other count is refused.
    const bool measureOnly = buf == nullptr && count == 0;
    if (format == nullptr || (buf == nullptr && !measureOnly))
        return -1;
    CLocaleScope locale;
    // The formatter reads from a copy, so the va_list the caller passed in is left untouched.
    va_list copy;
    va_copy(copy, args);
    Formatter formatter(buf, count, &copy);
    const bool accepted = formatter.run(format);
    va_end(copy);
    if (!accepted) {
        // After a refused format, a nonempty buffer holds an empty string.
        if (count > 0)
            buf[0] = 0;
        return -1;
    }
    const uint64_t total = formatter.total();
    // The result must fit an int; a longer text returns -1.
    if (total > INT_MAX)
        return -1;
    if (measureOnly)
        return static_cast<int>(total);
    // A text shorter than count is terminated. A text of exactly count units returns count with no
    // terminator. A longer text returns -1 after its first count units have been stored.
    if (total < count)
        buf[total] = 0;
    return total <= count ? static_cast<int>(total) : -1;
}

int snwprintf(char16_t* buf, size_t count, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = crt::vsnwprintf(buf, count, format, args);
    va_end(args);
    return result;
}

namespace {

// Whether a narrow printf format holds a %n conversion (in any of its forms:
// with flags, a position, a width or a size). "%%" is a literal percent.
bool holdsWriteBack(const char* format)
{
    for (const char* p = format; *p != 0; ++p) {
        if (*p != '%')
            continue;
        ++p;
        // The *p != 0 test is needed because strchr also matches the terminator of its set. Flags,
        // digits, '$' positions, '*' and size letters are skipped, so "%1$-*lln" is still seen as
        // %n.
        while (*p != 0 && std::strchr("0123456789$*.-+ #'IhlLqjzZt", *p) != nullptr)
            ++p;
        if (*p == 'n')
            return true;
        // A format that ends right after '%' ends the scan.
        if (*p == 0)
            break;
    }
    return false;
}

}  // namespace

int vsnprintf(char* buf, size_t n, const char* format, va_list args)
{
    // A refused format leaves an empty string and returns -1 before any argument is read.
    if (format == nullptr || holdsWriteBack(format)) {
        if (buf != nullptr && n > 0)
            buf[0] = 0;
        return -1;
    }
    CLocaleScope locale;
    va_list copy;
    va_copy(copy, args);
    // std::vsnprintf's truncation and return value pass through unchanged: the length it needed,
    // or a negative value on error.
    const int result = std::vsnprintf(buf, n, format, copy);
    va_end(copy);
    if (result < 0 && buf != nullptr && n > 0)
        buf[0] = 0;
    return result;
}

}  // namespace crt
