// LNameKey: the library's case-insensitive name key, the key of the string
// lists' name index, of the INI sections and names and of the MIME lookup
// maps.
//
// A key is narrow or wide: it keeps the name it was set with and an
// upper-cased copy, and compares on that copy, so 'Name', 'NAME' and 'name'
// are one key. The narrow copy folds a-z to A-Z character by character in
// GB18030: the trail byte of a two-byte character is never case-mapped, so
// two different Chinese names stay two keys. The wide copy is
// LStringW::Upper's.
//
// Comparisons with a text operand upper-case the operand in its own width
// first, convert it to the key's width (code page 54936) and compare by that
// width's rule: narrow keys by unsigned bytes, wide keys with A-Z folded to
// a-z (so '_' orders before letters in a wide key and after them in a narrow
// one). A comparison of two keys uses the rule of the left key's width.
// Mixing both kinds in one ordered container is therefore not a strict weak
// ordering: an ordered container holds keys of one kind only.
#pragma once

#include <cstdint>
#include <string>

#include "lib/base/text/LString.h"

class LNameKey {
public:
    // A narrow key with the empty name.
    LNameKey() = default;
    // Narrow keys; a null pointer counts as the empty name.
    LNameKey(const char* name);
    LNameKey(const std::string& name);
    // Wide keys; a null pointer counts as the empty name.
    LNameKey(const char16_t* name);
    LNameKey(const std::u16string& name);

    LNameKey(const LNameKey&) = default;
    LNameKey(LNameKey&&) noexcept = default;
    LNameKey& operator=(const LNameKey&) = default;
    LNameKey& operator=(LNameKey&&) noexcept = default;

    // Set kind, name and upper copy as the constructors do; the other width's
    // name and upper copy are emptied.
    LNameKey& operator=(const char* name);
    LNameKey& operator=(const std::string& name);
    LNameKey& operator=(const char16_t* name);
    LNameKey& operator=(const std::u16string& name);

    bool IsWide() const { return m_kind == kWide; }
    // Length of the name of the key's own kind (bytes or units).
    int Length() const;

    // The name in either width; the other width is converted with code page
    // 54936 unless CStrA/CStrW cached it already.
    LStringA GetNameA() const;
    LStringW GetNameW() const;
    // The name's characters in either width. The first call for the other
    // width stores the conversion in the key, so these count as writes; the
    // pointer lives until the key changes or is destroyed.
    const char* CStrA();
    const char16_t* CStrW();

    bool operator==(const char* text) const;
    bool operator!=(const char* text) const;
    bool operator<(const char* text) const;
    bool operator==(const std::string& text) const;
    bool operator!=(const std::string& text) const;
    bool operator<(const std::string& text) const;
    bool operator==(const char16_t* text) const;
    bool operator!=(const char16_t* text) const;
    bool operator<(const char16_t* text) const;
    bool operator==(const std::u16string& text) const;
    bool operator!=(const std::u16string& text) const;
    bool operator<(const std::u16string& text) const;
    bool operator==(const LNameKey& other) const;
    bool operator!=(const LNameKey& other) const;
    bool operator<(const LNameKey& other) const;

private:
    static constexpr uint8_t kNarrow = 0;
    static constexpr uint8_t kWide = 1;

    void SetNarrow(LStringA name);
    void SetWide(LStringW name);
    // -1, 0 or 1: this key's upper copy against an operand already upper-cased
    // in its own width.
    int CompareUpper(const LStringA& upperNarrow) const;
    int CompareUpper(const LStringW& upperWide) const;
    int Compare(const LNameKey& other) const;

    uint8_t m_kind = kNarrow;
    LStringA m_nameA;
    LStringA m_upperA;
    LStringW m_nameW;
    LStringW m_upperW;
};
