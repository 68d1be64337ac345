// LStringW: construction, conversions, comparison, case mapping, hash and
// concatenation with the trailing-NUL rule.
#include "lib/base/text/LString.h"
#include "platform/win32/text/CodePage.h"

namespace {

// Views are built from c_str() rather than the full size, so they stop at the first NUL unit.
// Every comparison below therefore ignores a trailing NUL and anything after an embedded one, and
// "ab\0" compares equal to "ab".
std::u16string_view CStringView(const std::u16string& s) { return std::u16string_view(s.c_str()); }
// A null pointer gives an empty view, so null compares equal to an empty text.
std::u16string_view CStringView(const char16_t* p) { return p ? std::u16string_view(p) : std::u16string_view(); }

// Only the 26 units A to Z move, by 0x20 to a to z; accented and other non-ASCII letters keep
// their values.
char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c; }

// The wide comparison: ASCII letters folded to lower case, every other unit
// compared by its unsigned value, a proper prefix first.
int CompareFolded(std::u16string_view a, std::u16string_view b)
{
    // Worked case: "abc" against "ABD" folds to a,b,c against a,b,d and returns -1 at the third
    // unit. "_" (0x5F) sorts before "A", because "A" is compared as 0x61.
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t ca = FoldAscii(a[i]);
        const char16_t cb = FoldAscii(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // All shared units matched, so the shorter text sorts first: "ab" against "abc" gives -1.
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Wide form of a NUL-terminated narrow text in code page 54936: sized first,
// then converted into the result's own storage.
std::u16string WideFromNarrow(const char* p)
{
    std::u16string out;
    if (!p)
        return out;
    // With length -1 the count includes the terminator, so "ab" gives n = 3. An n of 0 means
    // failure and 1 means an empty text, and both return an empty result.
    const int n = MultiByteToWideChar(CP_GB18030, 0, p, -1, nullptr, 0);
    if (n <= 1)
        return out;
    out.resize(static_cast<size_t>(n));
    const int written = MultiByteToWideChar(CP_GB18030, 0, p, -1, out.data(), n);
    // Drops the terminator the call wrote: written 3 leaves size 2. A failed second call leaves an
    // empty string.
    out.resize(written > 1 ? static_cast<size_t>(written - 1) : 0);
    return out;
}

LStringW MapCase(const std::u16string& text, char16_t from, char16_t to)
{
    // Copies the whole text, then flips bit 0x20 of each unit in [from, to]. With A..Z that lowers
    // and with a..z that raises, since the two ranges differ only in that bit.
    LStringW out(text);
    for (char16_t& c : out) {
        // Units after the first NUL are kept as copied, unmapped.
        if (c == u'\0')
            break;
        if (c >= from && c <= to)
            c = static_cast<char16_t>(c ^ 0x20);
    }
    return out;
}

}  // namespace

// ---- Construction and assignment ----------------------------------------------

LStringW::LStringW(const char16_t* p)
{
    if (p)
        assign(p);
}

// A null pointer or a count of zero or less leaves the text empty; otherwise exactly count units
// are copied, NULs included.
LStringW::LStringW(const char16_t* p, int count)
{
    if (p && count > 0)
        assign(p, static_cast<size_t>(count));
}

LStringW::LStringW(const std::u16string& s) : std::u16string(s) {}

LStringW::LStringW(std::u16string&& s) noexcept : std::u16string(std::move(s)) {}

LStringW::LStringW(const char* p) : std::u16string(WideFromNarrow(p)) {}

// Going through c_str() drops any narrow text after an embedded NUL.
LStringW::LStringW(const std::string& s) : std::u16string(WideFromNarrow(s.c_str())) {}

LStringW& LStringW::operator=(const char16_t* p)
{
    // Assigning a null pointer empties the text rather than keeping the old value.
    if (p)
        assign(p);
    else
        clear();
    return *this;
}

LStringW& LStringW::operator=(const std::u16string& s)
{
    assign(s);
    return *this;
}

LStringW& LStringW::operator=(std::u16string&& s) noexcept
{
    std::u16string::operator=(std::move(s));
    return *this;
}

LStringW& LStringW::operator=(const char* p)
{
    std::u16string::operator=(WideFromNarrow(p));
    return *this;
}

// ---- Explicit conversions -------------------------------------------------------

void LStringW::FromMultiByte(const char* data, int length, int codePage)
{
    const UINT cp = static_cast<UINT>(codePage);
    // A length of -1 converts up to and including the terminator, so the result then ends in one
    // NUL unit, which the concatenation operators' NUL rule later removes. Null data or a failed
    // size call leaves the text unchanged.
    const int n = data ? MultiByteToWideChar(cp, 0, data, length, nullptr, 0) : 0;
    if (n <= 0)
        return;
    // Converted into storage that becomes the text's own, so a failure of the
    // second call still leaves the text unchanged.
    std::u16string converted(static_cast<size_t>(n), u'\0');
    const int written = MultiByteToWideChar(cp, 0, data, length, converted.data(), n);
    if (written <= 0)
        return;
    converted.resize(static_cast<size_t>(written));
    swap(converted);
}

void LStringW::FromUTF8(const char* utf8, int length)
{
    if (!utf8)
        return;
    // An empty NUL-terminated input returns early, leaving the current text in place rather than
    // clearing it.
    if (length == -1 && utf8[0] == '\0')
        return;
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, length, nullptr, 0);
    if (n <= 0)
        return;
    std::u16string converted(static_cast<size_t>(n), u'\0');
    const int written = MultiByteToWideChar(CP_UTF8, 0, utf8, length, converted.data(), n);
    if (written <= 0)
        return;
    converted.resize(static_cast<size_t>(written));
    // With length -1 the converted terminator is removed here, unlike in FromMultiByte.
    if (converted.back() == u'\0')
        converted.pop_back();
    swap(converted);
}

LStringA LStringW::ToUTF8() const
{
    LStringA out;
    if (empty())
        return out;
    // An explicit length makes the call convert every unit, embedded NULs included, and write no
    // terminator, so n is the exact byte count.
    const int n = WideCharToMultiByte(CP_UTF8, 0, data(), Length(), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return out;
    out.resize(static_cast<size_t>(n));
    const int written = WideCharToMultiByte(CP_UTF8, 0, data(), Length(), out.data(), n, nullptr, nullptr);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

// ---- Comparison -------------------------------------------------------------------

bool LStringW::operator==(const LStringW& other) const
{
    // All equality and ordering overloads share this fold. The narrow ones first widen through
    // code page 54936, and the std::string and LStringA ones pass c_str(), so narrow text past an
    // embedded NUL is ignored.
    return CompareFolded(CStringView(*this), CStringView(other)) == 0;
}
bool LStringW::operator!=(const LStringW& other) const { return !(*this == other); }
bool LStringW::operator<(const LStringW& other) const
{
    return CompareFolded(CStringView(*this), CStringView(other)) < 0;
}

bool LStringW::operator==(const std::u16string& other) const
{
    return CompareFolded(CStringView(*this), CStringView(other)) == 0;
}
bool LStringW::operator!=(const std::u16string& other) const { return !(*this == other); }
bool LStringW::operator<(const std::u16string& other) const
{
    return CompareFolded(CStringView(*this), CStringView(other)) < 0;
}

bool LStringW::operator==(const char16_t* other) const
{
    return CompareFolded(CStringView(*this), CStringView(other)) == 0;
}
bool LStringW::operator!=(const char16_t* other) const { return !(*this == other); }
bool LStringW::operator<(const char16_t* other) const
{
    return CompareFolded(CStringView(*this), CStringView(other)) < 0;
}

bool LStringW::operator==(const char* other) const { return *this == WideFromNarrow(other); }
bool LStringW::operator!=(const char* other) const { return !(*this == other); }
bool LStringW::operator<(const char* other) const { return *this < WideFromNarrow(other); }

bool LStringW::operator==(const std::string& other) const { return *this == other.c_str(); }
bool LStringW::operator!=(const std::string& other) const { return !(*this == other); }
bool LStringW::operator<(const std::string& other) const { return *this < other.c_str(); }

bool LStringW::operator==(const LStringA& other) const { return *this == other.c_str(); }
bool LStringW::operator!=(const LStringA& other) const { return !(*this == other); }
bool LStringW::operator<(const LStringA& other) const { return *this < other.c_str(); }

// ---- Case mapping and hash ---------------------------------------------------------

LStringW LStringW::Lower() const { return MapCase(*this, u'A', u'Z'); }

// Lower and Upper change only ASCII letters; every other unit is copied unchanged.
LStringW LStringW::Upper() const { return MapCase(*this, u'a', u'z'); }

// The hash is LStringA::Hash, with the same multiplier, over the narrow text built from c_str().
uint32_t LStringW::Hash(int multiplier) const { return LStringA(c_str()).Hash(multiplier); }

// ---- Appending ------------------------------------------------------------------------

LStringW& LStringW::Append(const char* p)
{
    // Append adds operands as they are and, unlike +=, keeps any trailing NUL unit already in the
    // text.
    append(WideFromNarrow(p));
    return *this;
}

LStringW& LStringW::Append(const char16_t* p)
{
    if (p)
        append(p);
    return *this;
}

LStringW& LStringW::Append(LStringW s)
{
    // The whole operand is appended, including its own trailing or embedded NUL units.
    append(s);
    return *this;
}

LStringW& LStringW::Append(LStringA s)
{
    append(WideFromNarrow(s.c_str()));
    return *this;
}

void LStringW::DropTrailingNul()
{
    // Only one NUL goes: "ab\0\0" becomes "ab\0".
    if (!empty() && back() == u'\0')
        pop_back();
}

// ---- Concatenation with the trailing-NUL rule ------------------------------------------
//
// Each operand is first turned into the wide text it appends; the non-const
// operator drops the trailing NUL unit of the object itself, the const one only
// of the result.

namespace {

// The first keep units of left followed by right.
LStringW Joined(const LStringW& left, size_t keep, std::u16string_view right)
{
    // keep must not exceed left.size(); the result is built fresh, so left is not modified here.
    LStringW out;
    out.reserve(keep + right.size());
    out.append(left, 0, keep);
    out.append(right);
    return out;
}

// The length of a text without its one trailing NUL unit.
size_t LengthBeforeTrailingNul(const LStringW& text)
{
    // "ab\0" gives 2, "ab" gives 2 and an empty text gives 0.
    return (!text.empty() && text.back() == u'\0') ? text.size() - 1 : text.size();
}

std::u16string_view PointerText(const char16_t* p) { return CStringView(p); }

}  // namespace

// Worked case: for x = "ab\0", the non-const x + "c" shortens x itself to "ab" and returns "abc",
// while the const form returns "abc" and leaves x as "ab\0". The trailing static_assert makes each
// use need its closing semicolon.
#define LSTRINGW_CONCAT(ParamType, param, operandText)                     \
    LStringW LStringW::operator+(ParamType param)                          \
    {                                                                      \
        DropTrailingNul();                                                 \
        return Joined(*this, size(), operandText);                         \
    }                                                                      \
    LStringW LStringW::operator+(ParamType param) const                    \
    {                                                                      \
        return Joined(*this, LengthBeforeTrailingNul(*this), operandText); \
    }                                                                      \
    static_assert(true)

LSTRINGW_CONCAT(const char*, p, WideFromNarrow(p));
LSTRINGW_CONCAT(const LStringA&, s, WideFromNarrow(s.c_str()));
LSTRINGW_CONCAT(const std::string&, s, WideFromNarrow(s.c_str()));
LSTRINGW_CONCAT(const char16_t*, p, PointerText(p));
// The view points at the parameter c, which lives until Joined returns.
LSTRINGW_CONCAT(char16_t, c, std::u16string_view(&c, 1));
LSTRINGW_CONCAT(const LStringW&, s, std::u16string_view(s));
LSTRINGW_CONCAT(std::u16string, s, std::u16string_view(s));
LSTRINGW_CONCAT(char, c, LStringW(c));
LSTRINGW_CONCAT(short, v, LStringW(v));
// unsigned short is widened to int so that it uses the int constructor.
LSTRINGW_CONCAT(unsigned short, v, LStringW(static_cast<int>(v)));
LSTRINGW_CONCAT(int, v, LStringW(v));
LSTRINGW_CONCAT(unsigned int, v, LStringW(v));
LSTRINGW_CONCAT(long, v, LStringW(v));
LSTRINGW_CONCAT(unsigned long, v, LStringW(v));
LSTRINGW_CONCAT(long long, v, LStringW(v));
LSTRINGW_CONCAT(unsigned long long, v, LStringW(v));
LSTRINGW_CONCAT(double, v, LStringW(v));

#undef LSTRINGW_CONCAT

LStringW& LStringW::operator+=(const char* p)
{
    // Each += drops at most one trailing NUL unit before appending, so "ab\0" += "c" gives "abc".
    DropTrailingNul();
    append(WideFromNarrow(p));
    return *this;
}

// Narrow texts go through c_str(), so they stop at their first NUL.
LStringW& LStringW::operator+=(const LStringA& s) { return *this += s.c_str(); }

LStringW& LStringW::operator+=(const std::string& s) { return *this += s.c_str(); }

LStringW& LStringW::operator+=(const char16_t* p)
{
    DropTrailingNul();
    // A null pointer appends nothing, but the trailing NUL is still dropped.
    append(CStringView(p));
    return *this;
}

LStringW& LStringW::operator+=(char16_t c)
{
    DropTrailingNul();
    push_back(c);
    return *this;
}

// The cast selects the std::u16string overload below instead of calling this one again.
LStringW& LStringW::operator+=(const LStringW& s) { return *this += static_cast<const std::u16string&>(s); }

LStringW& LStringW::operator+=(const std::u16string& s)
{
    // When s is this text, it is appended as it stands after the NUL rule.
    DropTrailingNul();
    // For self-append, x = "ab\0" followed by x += x gives "abab".
    append(s);
    return *this;
}

LStringW& LStringW::operator+=(char c)
{
    DropTrailingNul();
    append(LStringW(c));
    return *this;
}

// ---- Free concatenation operators ---------------------------------------------------

LStringW operator+(const char16_t* left, const LStringW& right)
{
    // The free operators apply no NUL rule: a trailing NUL in left stays in the middle of the
    // result.
    LStringW out(left);
    out.append(right);
    return out;
}

LStringW operator+(const char* left, const LStringW& right)
{
    LStringW out(left);
    out.append(right);
    return out;
}

LStringW operator+(LStringA left, const LStringW& right)
{
    // left is widened by the LStringW constructor before right is appended.
    LStringW out(left);
    out.append(right);
    return out;
}

LStringW operator+(LStringA left, const char16_t* right)
{
    LStringW out(left);
    // Append skips a null right, so the result is then just the widened left.
    return out.Append(right);
}

LStringW operator+(LStringA left, char16_t right)
{
    LStringW out(left);
    out.push_back(right);
    return out;
}
