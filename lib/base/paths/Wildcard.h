// File-name wildcards as the library's callers write them: '*' stands for any
// run of characters (none included), '?' for exactly one character (a
// surrogate pair is one character), and a pattern ending in ".*" also matches
// the name without that ending, so "*.*" matches every name and "readme.*"
// also "readme". Letters match ignoring ASCII case, as the original file
// system did; every other character matches only itself.
#pragma once

#include <string_view>

// True when pattern holds '*' or '?'.
bool HasWildcard(std::u16string_view pattern);

// True when the whole name matches the pattern. Time grows with the product
// of the lengths at worst, never exponentially.
bool MatchesWildcard(std::u16string_view name, std::u16string_view pattern);
