// The library's line rule, shared by the string lists' SetText and the
// logger's one-line entries: a text is cut at every LF, one CR before each LF
// is dropped, and the piece after the last LF goes through the text class's
// TrimRight (trailing blanks and NULs go; the narrow one also cuts at its
// first NUL; a CR stays). Empty pieces are skipped.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "lib/base/text/LString.h"

// Calls add(std::basic_string_view<Char>) for every non-empty line of text, in
// order. A piece's view lives until add returns.
template <typename Char, typename Add>
void ForEachLine(const std::basic_string<Char>& text, Add&& add)
{
    static_assert(std::is_same_v<Char, char> || std::is_same_v<Char, char16_t>);
    using View = std::basic_string_view<Char>;
    using Text = std::conditional_t<std::is_same_v<Char, char>, LStringA, LStringW>;
    size_t start = 0;
    for (size_t lf = text.find(Char('\n')); lf != std::basic_string<Char>::npos; lf = text.find(Char('\n'), start)) {
        View piece(text.data() + start, lf - start);
        if (!piece.empty() && piece.back() == Char('\r'))
            piece.remove_suffix(1);
        if (!piece.empty())
            add(piece);
        start = lf + 1;
    }
    // The narrow class's constructor stops at a NUL, where TrimRight would
    // cut the last piece anyway.
    const Text last = Text(text.substr(start)).TrimRight();
    if (!last.empty())
        add(View(last));
}
