/*
 * Matches names against '*' and '?' patterns, ignoring ASCII letter case. MatchesWildcard turns
 * both texts into code points with Characters and runs Match over the whole pattern. If that fails
 * and the pattern ends in ".*", it runs Match again over the pattern without those two characters.
 * Match only ever backs up to the most recent '*'.
 */
#include "lib/base/paths/Wildcard.h"

#include <vector>

namespace {

// The characters of a text, ASCII letters folded to lower case; a surrogate
// pair becomes one character.
std::vector<char32_t> Characters(std::u16string_view text)
{
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // A high unit followed by a low unit combines, e.g. D83D DE00 gives 0x1F600. A lone
            // surrogate stays as its own unit.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= U'A' && c <= U'Z') {
            c += U'a' - U'A';
        }
        out.push_back(c);
    }
    return out;
}

// Greedy matching that, on a mismatch, lets the last '*' take one more
// character and resumes right after it.
bool Match(const std::vector<char32_t>& name, const std::vector<char32_t>& pattern, size_t patternEnd)
{
    size_t n = 0;
    size_t p = 0;
    size_t starPattern = patternEnd;
    size_t starName = 0;
    while (n < name.size()) {
        if (p < patternEnd && pattern[p] == U'*') {
            starPattern = p++;
            starName = n;
        } else if (p < patternEnd && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starPattern != patternEnd) {
            // Retry: the star absorbs one more name character, e.g. "a*c" against "abbc".
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "ab*" matches "ab".
    while (p < patternEnd && pattern[p] == U'*')
        ++p;
    return p == patternEnd;
}

}  // namespace

bool HasWildcard(std::u16string_view pattern) { return pattern.find_first_of(u"*?") != std::u16string_view::npos; }

bool MatchesWildcard(std::u16string_view name, std::u16string_view pattern)
{
    const std::vector<char32_t> nameChars = Characters(name);
    const std::vector<char32_t> patternChars = Characters(pattern);
    if (Match(nameChars, patternChars, patternChars.size()))
        return true;
    const size_t size = patternChars.size();
    // "readme.*" against "readme" fails the full match but matches the "readme" prefix.
    return size >= 2 && patternChars[size - 2] == U'.' && patternChars[size - 1] == U'*' &&
           Match(nameChars, patternChars, size - 2);
}
