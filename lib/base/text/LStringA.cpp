// LStringA: construction, conversions, comparison, case mapping, hash and
// concatenation.
#include <cstring>

#include "lib/base/text/LString.h"
#include "platform/win32/text/CodePage.h"

namespace {

// The C-string view of a narrow text: up to its first NUL byte.
std::string_view CStringView(const std::string& s) { return std::string_view(s.c_str()); }
// A null pointer gives an empty view, so every comparison against a null C string treats it as "".
std::string_view CStringView(const char* p) { return p ? std::string_view(p) : std::string_view(); }

// strcmp on unsigned bytes.
int CompareBytes(std::string_view a, std::string_view b)
{
    // The shared prefix is compared as unsigned bytes, so a byte of 0x80 or above sorts after
    // every ASCII byte. When the prefix matches, the shorter text sorts first, e.g. "ab" < "abc".
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Narrow form of a NUL-terminated wide text in code page 54936: sized first,
// then converted into the result's own storage.
std::string NarrowFromWide(const char16_t* p)
{
    std::string out;
    if (!p)
        return out;
    // A length of -1 makes the converter measure up to and including the terminating NUL, so n
    // counts the terminator and an n of 1 means the wide text is empty.
    const int n = WideCharToMultiByte(CP_GB18030, 0, p, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return out;
    out.resize(static_cast<size_t>(n));
    const int written = WideCharToMultiByte(CP_GB18030, 0, p, -1, out.data(), n, nullptr, nullptr);
    // The converter writes the terminator too, and this resize drops it, so "ab" measured as 3
    // ends with size 2; a failing second call yields written 0 and an empty result.
    out.resize(written > 1 ? static_cast<size_t>(written - 1) : 0);
    return out;
}

// The whole buffer is copied, including bytes behind an embedded NUL, but letters are changed only
// up to the first NUL. XOR with 0x20 switches an ASCII letter's case, e.g. 'A' becomes 'a'.
LStringA MapCase(const std::string& text, char from, char to)
{
    LStringA out(text.data(), static_cast<int>(text.size()));
    for (char& c : out) {
        if (c == '\0')
            break;
        if (c >= from && c <= to)
            c = static_cast<char>(c ^ 0x20);
    }
    return out;
}

}  // namespace

// ---- Construction and assignment ----------------------------------------------

LStringA::LStringA(const char* p)
{
    if (p)
        assign(p);
}

// count is taken as a byte count, so NULs inside it are kept. A null pointer or a count of zero or
// less gives an empty text.
LStringA::LStringA(const char* p, int count)
{
    if (p && count > 0)
        assign(p, static_cast<size_t>(count));
}

// Only the part before the first NUL byte is copied, unlike the counted overload below, which
// copies raw bytes.
LStringA::LStringA(const std::string& s) : std::string(CStringView(s)) {}

// count is clipped to the source size, so a count of 10 on a 4-byte s copies 4 bytes, embedded
// NULs included.
LStringA::LStringA(const std::string& s, int count)
{
    if (count <= 0)
        return;
    const size_t n = static_cast<size_t>(count) < s.size() ? static_cast<size_t>(count) : s.size();
    assign(s.data(), n);
}

LStringA::LStringA(const char16_t* p) : std::string(NarrowFromWide(p)) {}

LStringA::LStringA(const std::u16string& s) : std::string(NarrowFromWide(s.c_str())) {}

// A null pointer clears the text rather than leaving it unchanged.
LStringA& LStringA::operator=(const char* p)
{
    if (p)
        assign(p);
    else
        clear();
    return *this;
}

LStringA& LStringA::operator=(const std::string& s)
{
    assign(s);
    return *this;
}

LStringA& LStringA::operator=(std::string&& s) noexcept
{
    std::string::operator=(std::move(s));
    return *this;
}

LStringA& LStringA::operator=(const char16_t* p)
{
    std::string::operator=(NarrowFromWide(p));
    return *this;
}

// ---- Explicit conversions -------------------------------------------------------

void LStringA::FromWide(const char16_t* text, int length, int codePage)
{
    const UINT cp = static_cast<UINT>(codePage);
    // length goes straight to the converter: -1 converts through the terminator, and a positive
    // count converts exactly that many units. A null text or a failed measure clears this text.
    const int n = text ? WideCharToMultiByte(cp, 0, text, length, nullptr, 0, nullptr, nullptr) : 0;
    if (n <= 0) {
        clear();
        return;
    }
    // Two spare zero bytes keep the buffer terminated whatever the converter
    // writes; the text ends at the first NUL (so the terminator is not kept).
    std::string buffer(static_cast<size_t>(n) + 2, '\0');
    WideCharToMultiByte(cp, 0, text, length, buffer.data(), n, nullptr, nullptr);
    assign(buffer.c_str());
}

void LStringA::FromWideUTF8(const char16_t* text, int length) { FromWide(text, length, static_cast<int>(CP_UTF8)); }

// A wide LStringW is the pivot: bytes in codePage become UTF-16, then UTF-8. The -1 makes the
// second step stop at the wide text's first NUL.
void LStringA::FromCodePageToUTF8(const char* data, int length, int codePage)
{
    LStringW wide;
    wide.FromMultiByte(data, length, codePage);
    FromWideUTF8(wide.c_str(), -1);
}

// This is the reverse pivot: UTF-8 becomes UTF-16, and that becomes codePage bytes up to the first
// wide NUL.
void LStringA::FromUTF8ToCodePage(const char* utf8, int length, int codePage)
{
    LStringW wide;
    wide.FromUTF8(utf8, length);
    FromWide(wide.c_str(), -1, codePage);
}

// ---- Comparison -------------------------------------------------------------------

bool LStringA::operator==(const LStringA& other) const
{
    // Both sides are cut at their first NUL before comparing, so texts that differ only behind an
    // embedded NUL compare equal.
    return CompareBytes(CStringView(*this), CStringView(other)) == 0;
}
bool LStringA::operator!=(const LStringA& other) const { return !(*this == other); }
bool LStringA::operator<(const LStringA& other) const
{
    return CompareBytes(CStringView(*this), CStringView(other)) < 0;
}

bool LStringA::operator==(const std::string& other) const
{
    return CompareBytes(CStringView(*this), CStringView(other)) == 0;
}
bool LStringA::operator!=(const std::string& other) const { return !(*this == other); }
bool LStringA::operator<(const std::string& other) const
{
    return CompareBytes(CStringView(*this), CStringView(other)) < 0;
}

bool LStringA::operator==(const char* other) const { return CompareBytes(CStringView(*this), CStringView(other)) == 0; }
bool LStringA::operator!=(const char* other) const { return !(*this == other); }
bool LStringA::operator<(const char* other) const { return CompareBytes(CStringView(*this), CStringView(other)) < 0; }

// A wide operand is first narrowed with GB18030 and then compared as bytes, so the result depends
// on that conversion.
bool LStringA::operator==(const char16_t* other) const { return *this == NarrowFromWide(other); }
bool LStringA::operator!=(const char16_t* other) const { return !(*this == other); }
bool LStringA::operator<(const char16_t* other) const { return *this < NarrowFromWide(other); }

bool LStringA::operator==(const std::u16string& other) const { return *this == other.c_str(); }
bool LStringA::operator!=(const std::u16string& other) const { return !(*this == other); }
bool LStringA::operator<(const std::u16string& other) const { return *this < other.c_str(); }

bool LStringA::operator==(const LStringW& other) const { return *this == other.c_str(); }
bool LStringA::operator!=(const LStringW& other) const { return !(*this == other); }
bool LStringA::operator<(const LStringW& other) const { return *this < other.c_str(); }

// ---- Case mapping and hash ---------------------------------------------------------

LStringA LStringA::Lower() const { return MapCase(*this, 'A', 'Z'); }

LStringA LStringA::Upper() const { return MapCase(*this, 'a', 'z'); }

// This is a polynomial hash over unsigned bytes with 32-bit wraparound: "ab" with multiplier 31
// gives 97*31 + 98 = 3105. Unlike comparison, it hashes bytes behind an embedded NUL, but a text
// that starts with NUL hashes to 0.
uint32_t LStringA::Hash(int multiplier) const
{
    if (empty() || front() == '\0')
        return 0;
    const auto m = static_cast<uint32_t>(multiplier);
    uint32_t h = 0;
    for (char c : *this)
        h = h * m + static_cast<unsigned char>(c);
    return h;
}

// ---- Appending and concatenation -----------------------------------------------------

LStringA& LStringA::Append(const char* p)
{
    if (p)
        append(p);
    return *this;
}

// A null wide pointer appends nothing, because the narrowing returns an empty text.
LStringA& LStringA::Append(const char16_t* p)
{
    append(NarrowFromWide(p));
    return *this;
}

LStringA& LStringA::Append(LStringA s)
{
    append(s);
    return *this;
}

LStringA& LStringA::Append(LStringW s)
{
    append(NarrowFromWide(s.c_str()));
    return *this;
}

// This goes through Append, so a null pointer leaves the copy unchanged.
LStringA LStringA::operator+(const char* p) const
{
    LStringA out(*this);
    return out.Append(p);
}

LStringA LStringA::operator+(const LStringA& s) const
{
    LStringA out(*this);
    out.append(s);
    return out;
}

LStringA LStringA::operator+(std::string s) const
{
    LStringA out(*this);
    out.append(s);
    return out;
}

// A null left operand starts empty, so the result equals right.
LStringA operator+(const char* left, const LStringA& right)
{
    LStringA out(left);
    out.append(right);
    return out;
}
