// The character classes of the layer's text parsers: ASCII only, whatever
// the locale.
#pragma once

#include <string_view>

namespace ole {

constexpr bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

constexpr bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

constexpr char16_t ToUpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// The text without leading and trailing blanks.
constexpr std::u16string_view TrimBlanks(std::u16string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace ole
