// LNameKey: construction, conversions and the comparisons.
#include "lib/base/text/LNameKey.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

// The narrow upper copy: a-z to A-Z for single bytes, walking the text by
// GB18030 character so that the bytes of a multi-byte character are copied
// unchanged. A lead byte 0x81-0xFE followed by a digit starts a four-byte
// sequence, followed by any other byte a two-byte character; 0x80, 0xFF and a
// lone lead byte at the end stand alone. Only the C-string view is folded, as
// the comparisons look no further.
LStringA FoldNarrow(const std::string& whole)
{
    const std::string_view text(whole.c_str());
    LStringA out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : static_cast<char>(c));
            ++i;
            continue;
        }
        size_t width = 1;
        if (c >= 0x81 && c <= 0xFE && i + 1 < n) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            // A four-byte sequence cut short by the end is taken as far as
            // it goes.
            width = (next >= '0' && next <= '9') ? std::min<size_t>(4, n - i) : 2;
        }
        out.append(text.substr(i, width));
        i += width;
    }
    return out;
}

int Sign(bool less, bool equal) { return equal ? 0 : (less ? -1 : 1); }

int CompareNarrow(const LStringA& a, const LStringA& b) { return Sign(a < b, a == b); }

int CompareWide(const LStringW& a, const LStringW& b) { return Sign(a < b, a == b); }

}  // namespace

// ---- Construction and assignment ------------------------------------------------

LNameKey::LNameKey(const char* name) { SetNarrow(LStringA(name)); }
LNameKey::LNameKey(const std::string& name) { SetNarrow(LStringA(name)); }
LNameKey::LNameKey(const char16_t* name) { SetWide(LStringW(name)); }
LNameKey::LNameKey(const std::u16string& name) { SetWide(LStringW(name)); }

LNameKey& LNameKey::operator=(const char* name)
{
    SetNarrow(LStringA(name));
    return *this;
}

LNameKey& LNameKey::operator=(const std::string& name)
{
    SetNarrow(LStringA(name));
    return *this;
}

LNameKey& LNameKey::operator=(const char16_t* name)
{
    SetWide(LStringW(name));
    return *this;
}

LNameKey& LNameKey::operator=(const std::u16string& name)
{
    SetWide(LStringW(name));
    return *this;
}

void LNameKey::SetNarrow(LStringA name)
{
    m_kind = kNarrow;
    m_upperA = FoldNarrow(name);
    m_nameA = std::move(name);
    m_nameW.clear();
    m_upperW.clear();
}

void LNameKey::SetWide(LStringW name)
{
    m_kind = kWide;
    m_upperW = name.Upper();
    m_nameW = std::move(name);
    m_nameA.clear();
    m_upperA.clear();
}

// ---- Names ------------------------------------------------------------------------

int LNameKey::Length() const { return IsWide() ? m_nameW.Length() : m_nameA.Length(); }

LStringA LNameKey::GetNameA() const
{
    if (IsWide() && m_nameA.empty())
        return LStringA(m_nameW);
    return m_nameA;
}

LStringW LNameKey::GetNameW() const
{
    if (!IsWide() && m_nameW.empty())
        return LStringW(m_nameA);
    return m_nameW;
}

const char* LNameKey::CStrA()
{
    if (IsWide() && m_nameA.empty())
        m_nameA = LStringA(m_nameW);
    return m_nameA.c_str();
}

const char16_t* LNameKey::CStrW()
{
    if (!IsWide() && m_nameW.empty())
        m_nameW = LStringW(m_nameA);
    return m_nameW.c_str();
}

// ---- Comparison -------------------------------------------------------------------

int LNameKey::CompareUpper(const LStringA& upperNarrow) const
{
    if (IsWide())
        return CompareWide(m_upperW, LStringW(upperNarrow));
    return CompareNarrow(m_upperA, upperNarrow);
}

int LNameKey::CompareUpper(const LStringW& upperWide) const
{
    if (IsWide())
        return CompareWide(m_upperW, upperWide);
    return CompareNarrow(m_upperA, LStringA(upperWide));
}

int LNameKey::Compare(const LNameKey& other) const
{
    return other.IsWide() ? CompareUpper(other.m_upperW) : CompareUpper(other.m_upperA);
}

bool LNameKey::operator==(const char* text) const { return CompareUpper(FoldNarrow(LStringA(text))) == 0; }
bool LNameKey::operator!=(const char* text) const { return !(*this == text); }
bool LNameKey::operator<(const char* text) const { return CompareUpper(FoldNarrow(LStringA(text))) < 0; }
bool LNameKey::operator==(const std::string& text) const { return CompareUpper(FoldNarrow(text)) == 0; }
bool LNameKey::operator!=(const std::string& text) const { return !(*this == text); }
bool LNameKey::operator<(const std::string& text) const { return CompareUpper(FoldNarrow(text)) < 0; }
bool LNameKey::operator==(const char16_t* text) const { return CompareUpper(LStringW(text).Upper()) == 0; }
bool LNameKey::operator!=(const char16_t* text) const { return !(*this == text); }
bool LNameKey::operator<(const char16_t* text) const { return CompareUpper(LStringW(text).Upper()) < 0; }
bool LNameKey::operator==(const std::u16string& text) const { return CompareUpper(LStringW(text).Upper()) == 0; }
bool LNameKey::operator!=(const std::u16string& text) const { return !(*this == text); }
bool LNameKey::operator<(const std::u16string& text) const { return CompareUpper(LStringW(text).Upper()) < 0; }

bool LNameKey::operator==(const LNameKey& other) const
{
    // Same-kind comparisons, as ordered maps make them, build no text.
    if (IsWide() == other.IsWide())
        return IsWide() ? m_upperW == other.m_upperW : m_upperA == other.m_upperA;
    return Compare(other) == 0;
}
bool LNameKey::operator!=(const LNameKey& other) const { return !(*this == other); }
bool LNameKey::operator<(const LNameKey& other) const
{
    if (IsWide() == other.IsWide())
        return IsWide() ? m_upperW < other.m_upperW : m_upperA < other.m_upperA;
    return Compare(other) < 0;
}
