// The library's two text value types.
//
// LStringA is narrow text: bytes, normally GB18030 (code page 54936), but it
// may hold UTF-8 or binary data as well. LStringW is wide text: UTF-16 code
// units. Each derives publicly from the standard string of its width, so every
// standard operation stays available, and adds conversions between the widths
// (code page 54936 unless a member names another), its own comparison rules,
// concatenation with the other width, number texts and parsers, substrings,
// search, replacing, trimming and splitting, Base64 and the clipboard.
//
// Conventions shared by both classes:
// - Lengths count bytes (LStringA) or 16-bit units (LStringW).
// - Mid, Left and Right take 1-based positions and clip; Find returns a
//   0-based position or -1.
// - The C-string view: comparisons, case mapping and conversions of a text of
//   the other width look only at the elements before the first NUL.
// - A null text pointer counts as the empty text.
// - Wide formatting holds at most 500 units per call.
// - The number constructors are explicit: `LStringA(5)` is the text "5", but a
//   number never turns into a text silently (`s.Find(5)` does not compile).
#pragma once

#include <concepts>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

class LStringW;

class LStringA : public std::string {
public:
    // ---- Construction -------------------------------------------------------

    LStringA() = default;
    LStringA(const LStringA&) = default;  // the whole text
    LStringA(LStringA&&) noexcept = default;
    // The bytes up to the NUL; null gives the empty text.
    LStringA(const char* p);
    // The first count bytes of p, NULs included; null or a negative count gives
    // the empty text.
    LStringA(const char* p, int count);
    // The text of s up to its first NUL byte.
    LStringA(const std::string& s);
    // The first count bytes of s; a count past the end is clipped to the
    // length of s, a negative count gives the empty text.
    LStringA(const std::string& s, int count);
    // Converted from UTF-16 with code page 54936; null gives the empty text.
    LStringA(const char16_t* p);
    // The text of s up to its first NUL unit, converted with code page 54936.
    LStringA(const std::u16string& s);

    // Number texts: char "%c" (one byte, also for NUL), short "%hd",
    // unsigned short "%hu", int "%i", unsigned "%u", long "%ld",
    // unsigned long "%lu", double "%f", 64-bit values as decimal digits.
    explicit LStringA(char c);
    explicit LStringA(short v);
    explicit LStringA(unsigned short v);
    explicit LStringA(int v);
    explicit LStringA(unsigned int v);
    explicit LStringA(long v);
    explicit LStringA(unsigned long v);
    explicit LStringA(long long v);
    explicit LStringA(unsigned long long v);
    explicit LStringA(double v);
    // A single wide unit is neither a narrow text nor a number here.
    LStringA(char16_t) = delete;

    // ---- Assignment ---------------------------------------------------------

    LStringA& operator=(const LStringA&) = default;  // the whole text
    LStringA& operator=(LStringA&&) noexcept = default;
    LStringA& operator=(const char* p);             // up to the NUL; null empties
    LStringA& operator=(const std::string& s);      // the whole text
    LStringA& operator=(std::string&& s) noexcept;  // the whole text
    LStringA& operator=(const char16_t* p);         // converted with 54936

    // ---- Explicit conversions -----------------------------------------------

    // This = text converted to codePage; length -1 means up to the NUL. The
    // result ends at its first NUL byte (the terminator is never kept). A
    // failed conversion empties the text.
    void FromWide(const char16_t* text, int length, int codePage);
    // This = the UTF-8 form of text (as FromWide with code page 65001).
    void FromWideUTF8(const char16_t* text, int length);
    // This = the UTF-8 form of data read in codePage.
    void FromCodePageToUTF8(const char* data, int length, int codePage);
    // This = the UTF-8 data utf8 converted to codePage.
    void FromUTF8ToCodePage(const char* utf8, int length, int codePage);

    // ---- Comparison ---------------------------------------------------------
    // Byte comparison of the C-string views as unsigned values (a proper prefix
    // orders first). Wide operands are converted with code page 54936 first.

    bool operator==(const LStringA& other) const;
    bool operator!=(const LStringA& other) const;
    bool operator<(const LStringA& other) const;
    bool operator==(const std::string& other) const;
    bool operator!=(const std::string& other) const;
    bool operator<(const std::string& other) const;
    bool operator==(const char* other) const;
    bool operator!=(const char* other) const;
    bool operator<(const char* other) const;
    bool operator==(const char16_t* other) const;
    bool operator!=(const char16_t* other) const;
    bool operator<(const char16_t* other) const;
    bool operator==(const std::u16string& other) const;
    bool operator!=(const std::u16string& other) const;
    bool operator<(const std::u16string& other) const;
    bool operator==(const LStringW& other) const;
    bool operator!=(const LStringW& other) const;
    bool operator<(const LStringW& other) const;

    // ---- Other members ------------------------------------------------------

    int Length() const { return static_cast<int>(size()); }
    bool IsEmpty() const { return empty(); }
    // Copies in which A-Z (Lower) or a-z (Upper) before the first NUL are
    // mapped to the other case; every other byte is copied unchanged.
    LStringA Lower() const;
    LStringA Upper() const;
    // h = h * multiplier + byte over every byte of the whole text, in 32-bit
    // arithmetic that wraps; 0 when the first byte is NUL or the text is empty.
    uint32_t Hash(int multiplier) const;

    // Appends text (a pointer up to its NUL, an LStringA whole, wide text
    // converted with code page 54936); null appends nothing.
    LStringA& Append(const char* p);
    LStringA& Append(const char16_t* p);
    LStringA& Append(LStringA s);
    LStringA& Append(LStringW s);

    // A new text: this text followed by the operand; this text is unchanged.
    LStringA operator+(const char* p) const;      // up to its NUL
    LStringA operator+(const LStringA& s) const;  // whole
    // Whole; by value so that it also outranks the standard operator+ for a
    // temporary standard string.
    LStringA operator+(std::string s) const;
    // Number operands, formatted as the number constructors do.
    LStringA operator+(char c) const;
    LStringA operator+(short v) const;
    LStringA operator+(unsigned short v) const;
    LStringA operator+(int v) const;
    LStringA operator+(unsigned int v) const;
    LStringA operator+(long v) const;
    LStringA operator+(unsigned long v) const;
    LStringA operator+(long long v) const;
    LStringA operator+(unsigned long long v) const;
    LStringA operator+(double v) const;

    // ---- Formatting ---------------------------------------------------------
    // printf formats of the C library in the C locale, no length limit. A
    // format holding %n, or one the formatter rejects, gives the empty text
    // and -1. Never pass outside text as the format: use "%s".

    int FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    LStringA& Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Appends the formatted output; returns the new length. A rejected format
    // leaves the text unchanged and returns -1.
    int AppendFormat(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    // ---- Digit texts --------------------------------------------------------

    // "%X" of the value (a negative int gives its 32-bit two's complement);
    // returns the length.
    int SetHex(int value);
    int SetHex(unsigned int value);
    // Upper-case hexadecimal digits of the 64-bit value without leading zeros;
    // the value 0 gives the empty text. Returns the text itself.
    LStringA& SetHex64(const long long* value);
    LStringA& SetHex64(const unsigned long long* value);
    LStringA& SetHex64(const long* value);
    LStringA& SetHex64(const unsigned long* value);
    // Two upper-case digits per byte, high nibble first.
    void SetHexBytes(const unsigned char* data, int length);
    // Eight '0'/'1' characters per byte, most significant bit first; the data
    // is not changed. Returns length.
    int SetBinaryDigits(const char* data, int length);
    // The digit text with ',' between groups of three digits from the right; a
    // leading '-' stays outside the groups.
    void SetThousands(LStringA digits);
    void SetThousands(int value);
    void SetThousands(unsigned int value);
    void SetThousands(long value);
    void SetThousands(unsigned long value);
    void SetThousands(long long value);
    void SetThousands(unsigned long long value);

    // ---- Parsers (the text is unchanged) ------------------------------------
    // A first upper-case "E+" or "E-" selects the exponent form
    // mantissa * 10^exponent (both parts read by ToDouble); the integer
    // parsers read "0X..." as hexadecimal (other characters count as digit 0,
    // higher digits shift out); otherwise the C runtime's parser reads the
    // text. Out-of-range or NaN doubles convert to the integer indefinite
    // value (0x80000000 or 0x8000000000000000).

    // Also "n%" gives n * 0.01.
    double ToDouble() const;
    int ToInt() const;
    // Low 32 bits of the 64-bit value.
    unsigned int ToUInt() const;
    long long ToInt64() const;
    // Decimal fallback (base 10: "010" is 10). An exponent-form value in
    // [2^63, 2^64) converts as unsigned.
    unsigned long long ToUInt64() const;
    // A dotted text of exactly four parts, each read by ToInt and cut to its
    // low 8 bits, the first part most significant; 0 for any other count.
    unsigned int ToIPv4() const;

    // ---- Substrings and search ----------------------------------------------

    // The count bytes from the 1-based start; a start of 0 or less counts as
    // 1 without reducing the count; empty when start is past the end or count
    // is 0 or less.
    LStringA Mid(int start, int count) const;
    LStringA Left(int count) const;
    LStringA Right(int count) const;
    // 0-based position of the first occurrence of the whole of text, -1 when
    // absent; the empty text is found at 0.
    int Find(const LStringA& text) const;
    bool Contains(LStringA text) const;

    // Cut at the first NUL byte, then the trailing run of ' ' (or of c)
    // removed.
    LStringA TrimRight() const;
    LStringA TrimRight(char c) const;

    // Every from replaced by to; inserted text is never searched again; an
    // empty from returns the text unchanged. When from is "\n" or "\r\n"
    // (C-string view), the text is rebuilt line by line instead: every line
    // ending, LF or CR LF, becomes to, blank lines and a line ending at the
    // very start are dropped, and the last line is passed through TrimRight.
    // This holds whatever to is: Replace("\n", "\r\n") also drops blank lines.
    LStringA Replace(LStringA from, LStringA to) const;

    // ---- Splitting ----------------------------------------------------------
    // Pieces are appended to out (not cleared first; strings already in it
    // count towards maxCount, 0 meaning no limit). Pieces keep every byte,
    // NULs included. Narrow splits are byte-wise: a separator in 0x40-0x7E can
    // match a GB18030 trail byte, so split Chinese text as wide text.

    // A text ending with the separator gives no empty last piece; empty
    // pieces between separators are kept unless skipEmpty.
    void Split(std::vector<std::string>& out, char separator, unsigned maxCount = 0, bool skipEmpty = false) const;
    // An empty separator appends nothing; a one-byte one splits at that byte.
    void Split(std::vector<std::string>& out, LStringA separator, unsigned maxCount = 0, bool skipEmpty = false) const;
    // Pieces of width bytes, the last one holding what is left; a width below
    // 1 appends nothing.
    void SplitFixed(std::vector<std::string>& out, int width) const;

    // ---- Base64 and the clipboard -------------------------------------------

    // The Base64 text (standard alphabet, '=' padding, no line breaks) of all
    // bytes of the text, NULs included.
    LStringA EncodeBase64() const;
    // The bytes decoded from the text. Decoding stops at the first '=' and at
    // the first byte outside the alphabet (a blank or line break too); a final
    // group gives the whole bytes it carries, leftover bits are ignored.
    LStringA DecodeBase64() const;
    // Puts the text, up to its first NUL, on the clipboard; false when that
    // fails (no display, ownership refused).
    bool CopyToClipboard() const;
    // Sets the text from the clipboard's text in code page 54936; false (the
    // text unchanged) when the clipboard holds no text or cannot be read.
    bool GetFromClipboard();
};

class LStringW : public std::u16string {
public:
    // ---- Construction -------------------------------------------------------

    LStringW() = default;
    LStringW(const LStringW&) = default;  // the whole text
    LStringW(LStringW&&) noexcept = default;
    // The units up to the NUL; null gives the empty text.
    LStringW(const char16_t* p);
    // The first count units of p; null or a negative count gives the empty
    // text.
    LStringW(const char16_t* p, int count);
    LStringW(const std::u16string& s);      // the whole text
    LStringW(std::u16string&& s) noexcept;  // the whole text
    // Converted with code page 54936; null gives the empty text.
    LStringW(const char* p);
    // The text of s up to its first NUL byte, converted with code page 54936.
    LStringW(const std::string& s);
    // The one unit c. Only a char16_t converts implicitly; other integers go
    // to the explicit number constructors.
    template <typename C>
        requires std::same_as<C, char16_t>
    LStringW(C c) : std::u16string(1, c)
    {}

    // Number texts: char "%c" widened as a signed value (0x80-0xFF become
    // U+FF80-U+FFFF; NUL gives the empty text), short "%hd", int "%d",
    // unsigned "%u", long "%ld", unsigned long "%lu", float "%g",
    // double "%.32g", long double "%Lg", 64-bit values as decimal digits.
    explicit LStringW(char c);
    explicit LStringW(short v);
    explicit LStringW(int v);
    explicit LStringW(unsigned int v);
    explicit LStringW(long v);
    explicit LStringW(unsigned long v);
    explicit LStringW(long long v);
    explicit LStringW(unsigned long long v);
    explicit LStringW(float v);
    explicit LStringW(double v);
    explicit LStringW(long double v);

    // ---- Assignment ---------------------------------------------------------

    LStringW& operator=(const LStringW&) = default;  // the whole text
    LStringW& operator=(LStringW&&) noexcept = default;
    LStringW& operator=(const char16_t* p);        // up to the NUL; null empties
    LStringW& operator=(const std::u16string& s);  // the whole text
    LStringW& operator=(std::u16string&& s) noexcept;
    LStringW& operator=(const char* p);  // converted with 54936
    template <typename C>
        requires std::same_as<C, char16_t>
    LStringW& operator=(C c)
    {  // the one unit
        assign(1, c);
        return *this;
    }

    // ---- Explicit conversions -----------------------------------------------

    // This = data read in codePage. With length -1 the converted terminator
    // stays as one trailing NUL unit. A failed conversion leaves the text
    // unchanged.
    void FromMultiByte(const char* data, int length, int codePage);
    // This = the UTF-16 form of UTF-8 data, without a trailing NUL unit. Input
    // that holds no character (or a failed conversion) leaves the text
    // unchanged.
    void FromUTF8(const char* utf8, int length);
    // The UTF-8 form of the whole text, NUL units included, no terminator.
    LStringA ToUTF8() const;

    // ---- Comparison ---------------------------------------------------------
    // Comparison of the C-string views ignoring ASCII letter case (A-Z folded
    // to a-z, every other unit compared by its value; a proper prefix orders
    // first). Narrow operands are converted with code page 54936 first.
    // Comparing through the base class is exact and covers the whole text.

    bool operator==(const LStringW& other) const;
    bool operator!=(const LStringW& other) const;
    bool operator<(const LStringW& other) const;
    bool operator==(const std::u16string& other) const;
    bool operator!=(const std::u16string& other) const;
    bool operator<(const std::u16string& other) const;
    bool operator==(const char16_t* other) const;
    bool operator!=(const char16_t* other) const;
    bool operator<(const char16_t* other) const;
    bool operator==(const char* other) const;
    bool operator!=(const char* other) const;
    bool operator<(const char* other) const;
    bool operator==(const std::string& other) const;
    bool operator!=(const std::string& other) const;
    bool operator<(const std::string& other) const;
    bool operator==(const LStringA& other) const;
    bool operator!=(const LStringA& other) const;
    bool operator<(const LStringA& other) const;

    // ---- Other members ------------------------------------------------------

    int Length() const { return static_cast<int>(size()); }
    bool IsEmpty() const { return empty(); }
    // Copies in which the units A-Z (Lower) or a-z (Upper) before the first
    // NUL are mapped to the other case.
    LStringW Lower() const;
    LStringW Upper() const;
    // LStringA::Hash of the text converted with code page 54936. It does not
    // fold case although operator== does, so it must not serve as the hash of
    // unordered containers keyed by LStringW.
    uint32_t Hash(int multiplier) const;

    // Appends text (narrow converted with code page 54936; wide up to its NUL,
    // an LStringW whole); null appends nothing; no trailing NUL unit is
    // removed.
    LStringW& Append(const char* p);
    LStringW& Append(const char16_t* p);
    LStringW& Append(LStringW s);
    LStringW& Append(LStringA s);

    // Concatenation with the trailing-NUL rule: when this text ends in a NUL
    // unit, that one unit is removed from this text itself, then a new text of
    // this text followed by the operand is returned. On a const text the NUL is
    // dropped only in the result. Narrow operands are converted (C-string
    // view), wide pointers taken up to their NUL, wide texts whole.
    LStringW operator+(const char* p);
    LStringW operator+(const LStringA& s);
    LStringW operator+(const std::string& s);
    LStringW operator+(const char16_t* p);
    LStringW operator+(char16_t c);
    LStringW operator+(const LStringW& s);
    LStringW operator+(std::u16string s);
    // Number operands, formatted as the number constructors (unsigned short
    // "%d").
    LStringW operator+(char c);
    LStringW operator+(short v);
    LStringW operator+(unsigned short v);
    LStringW operator+(int v);
    LStringW operator+(unsigned int v);
    LStringW operator+(long v);
    LStringW operator+(unsigned long v);
    LStringW operator+(long long v);
    LStringW operator+(unsigned long long v);
    LStringW operator+(double v);

    LStringW operator+(const char* p) const;
    LStringW operator+(const LStringA& s) const;
    LStringW operator+(const std::string& s) const;
    LStringW operator+(const char16_t* p) const;
    LStringW operator+(char16_t c) const;
    LStringW operator+(const LStringW& s) const;
    LStringW operator+(std::u16string s) const;
    LStringW operator+(char c) const;
    LStringW operator+(short v) const;
    LStringW operator+(unsigned short v) const;
    LStringW operator+(int v) const;
    LStringW operator+(unsigned int v) const;
    LStringW operator+(long v) const;
    LStringW operator+(unsigned long v) const;
    LStringW operator+(long long v) const;
    LStringW operator+(unsigned long long v) const;
    LStringW operator+(double v) const;

    // Appends after the trailing-NUL rule (one trailing NUL unit of this text
    // removed first). A char is formatted "%c" as the char constructor does.
    LStringW& operator+=(const char* p);
    LStringW& operator+=(const LStringA& s);
    LStringW& operator+=(const std::string& s);
    LStringW& operator+=(const char16_t* p);
    LStringW& operator+=(char16_t c);
    LStringW& operator+=(const LStringW& s);
    LStringW& operator+=(const std::u16string& s);
    LStringW& operator+=(char c);

    // ---- Formatting ---------------------------------------------------------
    // The wide formatter's rules: %s and %c take wide arguments, %S and %C
    // narrow ones; %hs/%ls, I64/I32/I prefixes; width and precision count
    // units; no %n. The text holds at most 500 units: a longer output is cut
    // (never inside a surrogate pair) and the result is -1; otherwise the
    // result is the formatter's count. Never pass outside text as the format.

    int FormatV(const char16_t* format, va_list args);
    int Format(const char16_t* format, ...);
    // The format is converted with code page 54936 first and used as a wide
    // format, so its %s and %c still take wide arguments.
    int Format(const char* format, ...);
    LStringW& Printf(const char16_t* format, ...);
    LStringW& Printf(const char* format, ...);

    // ---- Digit texts --------------------------------------------------------

    int SetHex(int value);
    int SetHex(unsigned int value);
    LStringW& SetHex64(const long long* value);
    LStringW& SetHex64(const unsigned long long* value);
    LStringW& SetHex64(const long* value);
    LStringW& SetHex64(const unsigned long* value);
    void SetThousands(LStringW digits);
    void SetThousands(int value);
    void SetThousands(unsigned int value);
    void SetThousands(long value);
    void SetThousands(unsigned long value);
    void SetThousands(long long value);
    void SetThousands(unsigned long long value);
    // The value with thousands separators and the given number of decimals
    // ("1,234.50"); the integer part is 64-bit. A negative value gives '-'
    // followed by the text of its magnitude; negative decimals count as 0.
    void SetFloat(float value, int decimals);

    // ---- Parsers (the text is unchanged) ------------------------------------
    // As LStringA's; the 64-bit unsigned fallback uses base 0, so "0x1F" with
    // leading blanks is 31 and "010" is octal 8.

    double ToDouble() const;
    int ToInt() const;
    unsigned int ToUInt() const;
    long long ToInt64() const;
    unsigned long long ToUInt64() const;

    // ---- Substrings and search ----------------------------------------------

    LStringW Mid(int start, int count) const;
    LStringW Left(int count) const;
    LStringW Right(int count) const;
    // Exact search (no case folding).
    int Find(const LStringW& text) const;
    bool Contains(LStringW text) const;

    // The whole text with the trailing run of ' ' (or of c) removed, and then
    // the trailing run of NUL units.
    LStringW TrimRight() const;
    LStringW TrimRight(char16_t c) const;
    // Removes the last unit when it is NUL; nothing else.
    void DropTrailingNul();

    // As LStringA::Replace. The line mode is selected with operator== (C-string
    // view, ignoring case) and joins lines with operator+=, so a line whose
    // last unit is NUL loses that unit.
    LStringW Replace(LStringW from, LStringW to) const;

    // ---- Splitting ----------------------------------------------------------

    // At a unit, no limit, empty pieces kept; each piece converted with code
    // page 54936 (its C-string view).
    void Split(std::vector<std::string>& out, char16_t separator) const;
    // At a unit, no limit, empty pieces kept.
    void Split(std::vector<std::u16string>& out, char16_t separator) const;
    // At a wide text: empty pieces are always skipped; a text shorter than the
    // separator (the empty text included) gives itself as one piece; a text
    // equal to the separator (ignoring case) gives nothing; matches are
    // searched exactly; the last piece loses one final separator (compared
    // exactly) and is kept even when that leaves it empty.
    void Split(std::vector<std::u16string>& out, LStringW separator) const;
    // The part before the first separator (possibly empty) and the rest after
    // it when the rest is not empty; the whole text when there is no
    // separator; nothing for the empty text.
    void SplitFirst(std::vector<std::u16string>& out, char16_t separator) const;
    void SplitFirst(std::vector<std::string>& out, char16_t separator) const;

    // ---- The clipboard ------------------------------------------------------

    // As LStringA's, for wide text (up to its first NUL unit).
    bool CopyToClipboard() const;
    bool GetFromClipboard();
};

// The 64 characters of Base64 in the order of their 6-bit values.
inline constexpr char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// True for the characters of Base64Alphabet (ASCII ranges, whatever the
// locale).
bool IsBase64Char(char c);

// Concatenation with the text first. Null pointers count as empty.
LStringA operator+(const char* left, const LStringA& right);
LStringW operator+(const char16_t* left, const LStringW& right);
LStringW operator+(const char* left, const LStringW& right);
LStringW operator+(LStringA left, const LStringW& right);
LStringW operator+(LStringA left, const char16_t* right);
LStringW operator+(LStringA left, char16_t right);
