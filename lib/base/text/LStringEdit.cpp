// Substrings, search, replacing, trimming and splitting of LStringA and
// LStringW.
#include <string_view>

#include "lib/base/text/LString.h"

namespace {

// 1-based start, clipped count; a start of 0 or less counts as 1 without
// reducing the count.
template <typename S>
S MidOf(const S& text, int start, int count)
{
    S out;
    const long long n = static_cast<long long>(text.size());
    if (count <= 0 || start > n)
        return out;
    const long long first = start <= 0 ? 1 : start;
    const long long available = n - first + 1;
    const long long take = count < available ? count : available;
    out.assign(text, static_cast<size_t>(first - 1), static_cast<size_t>(take));
    return out;
}

template <typename S>
S RightOf(const S& text, int count)
{
    if (count <= 0)
        return S();
    return MidOf(text, static_cast<int>(text.size()) - count + 1, count);
}

template <typename S>
int FindIn(const S& text, const S& what)
{
    const size_t p = text.find(what);
    return p == S::npos ? -1 : static_cast<int>(p);
}

template <typename S, typename C>
void DropTrailingRun(S& text, C c)
{
    const size_t keep = text.find_last_not_of(c);
    text.resize(keep == S::npos ? 0 : keep + 1);
}

// General replace: the text scanned left to right for from, each match
// replaced by to; the scan goes on behind the match, so inserted text is never
// searched again.
template <typename S>
S ReplaceAll(const S& text, const S& from, const S& to)
{
    if (from.empty())
        return text;
    S out;
    size_t pos = 0;
    for (size_t found; (found = text.find(from, pos)) != S::npos; pos = found + from.size()) {
        out.append(text, pos, found - pos);
        out.append(to);
    }
    out.append(text, pos, S::npos);
    return out;
}

// Line-ending mode: every LF or CR LF becomes to, empty lines are dropped, the
// last line goes through TrimRight. Pieces are joined with +=, so the wide
// text's trailing-NUL rule applies: result += line; result += to.
template <typename S>
S ReplaceLines(const S& text, const S& to)
{
    using C = typename S::value_type;
    S result;
    size_t pos = 0;
    for (size_t i; (i = text.find(C('\n'), pos)) != S::npos; pos = i + 1) {
        S line;
        line.assign(text, pos, i - pos);
        if (!line.empty() && line.back() == C('\r'))
            line.pop_back();
        if (!line.empty()) {
            result += line;
            result += to;
        }
    }
    S last;
    last.assign(text, pos, S::npos);
    last = last.TrimRight();
    if (!last.empty())
        result += last;
    return result;
}

// Split at one element. At a separator the piece before it is appended
// (unless empty and skipEmpty), then the limit is tested against everything
// out holds; the piece behind the last separator is appended when the text
// does not end with one.
template <typename C, typename Piece, typename Convert>
void SplitAtUnit(std::basic_string_view<C> text, C separator, unsigned maxCount, bool skipEmpty,
                 std::vector<Piece>& out, Convert convert)
{
    const size_t n = text.size();
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == separator) {
            if (!(skipEmpty && i == start))
                out.push_back(convert(text.substr(start, i - start)));
            start = i + 1;
            if (maxCount != 0 && out.size() >= maxCount)
                return;
        } else if (i == n - 1) {
            out.push_back(convert(text.substr(start)));
        }
    }
}

std::string SamePiece(std::string_view piece) { return std::string(piece); }
std::u16string SameWidePiece(std::u16string_view piece) { return std::u16string(piece); }
// A wide piece as narrow text: its C-string view converted with code page 54936.
std::string NarrowPiece(std::u16string_view piece) { return LStringA(std::u16string(piece)); }

template <typename Piece, typename Convert>
void SplitFirstAt(std::u16string_view text, char16_t separator, std::vector<Piece>& out, Convert convert)
{
    if (text.empty())
        return;
    const size_t i = text.find(separator);
    if (i == std::u16string_view::npos) {
        out.push_back(convert(text));
        return;
    }
    out.push_back(convert(text.substr(0, i)));
    if (i + 1 < text.size())
        out.push_back(convert(text.substr(i + 1)));
}

}  // namespace

// ---- Substrings and search ------------------------------------------------------------------

LStringA LStringA::Mid(int start, int count) const { return MidOf(*this, start, count); }
LStringA LStringA::Left(int count) const { return MidOf(*this, 1, count); }
LStringA LStringA::Right(int count) const { return RightOf(*this, count); }
int LStringA::Find(const LStringA& text) const { return FindIn<std::string>(*this, text); }
bool LStringA::Contains(LStringA text) const { return Find(text) != -1; }

LStringW LStringW::Mid(int start, int count) const { return MidOf(*this, start, count); }
LStringW LStringW::Left(int count) const { return MidOf(*this, 1, count); }
LStringW LStringW::Right(int count) const { return RightOf(*this, count); }
int LStringW::Find(const LStringW& text) const { return FindIn<std::u16string>(*this, text); }
bool LStringW::Contains(LStringW text) const { return Find(text) != -1; }

// ---- Trimming -----------------------------------------------------------------------------------

LStringA LStringA::TrimRight() const { return TrimRight(' '); }

LStringA LStringA::TrimRight(char c) const
{
    LStringA out(c_str());  // cut at the first NUL byte
    DropTrailingRun(out, c);
    return out;
}

LStringW LStringW::TrimRight() const { return TrimRight(u' '); }

LStringW LStringW::TrimRight(char16_t c) const
{
    LStringW out(*this);
    DropTrailingRun(out, c);
    DropTrailingRun(out, u'\0');
    return out;
}

// ---- Replacing --------------------------------------------------------------------------------------

LStringA LStringA::Replace(LStringA from, LStringA to) const
{
    if (from == "\r\n" || from == "\n")
        return ReplaceLines<LStringA>(*this, to);
    return ReplaceAll<LStringA>(*this, from, to);
}

LStringW LStringW::Replace(LStringW from, LStringW to) const
{
    if (from == u"\r\n" || from == u"\n")
        return ReplaceLines<LStringW>(*this, to);
    return ReplaceAll<LStringW>(*this, from, to);
}

// ---- Splitting -----------------------------------------------------------------------------------------

void LStringA::Split(std::vector<std::string>& out, char separator, unsigned maxCount, bool skipEmpty) const
{
    SplitAtUnit<char>(*this, separator, maxCount, skipEmpty, out, SamePiece);
}

void LStringA::Split(std::vector<std::string>& out, LStringA separator, unsigned maxCount, bool skipEmpty) const
{
    if (separator.empty())
        return;
    if (separator.size() == 1) {
        Split(out, separator[0], maxCount, skipEmpty);
        return;
    }
    size_t previous = 0;
    for (size_t found; (found = find(separator, previous)) != npos;) {
        if (!(skipEmpty && found == previous))
            out.push_back(substr(previous, found - previous));
        previous = found + separator.size();
        if (maxCount != 0 && out.size() >= maxCount)
            return;
    }
    // The rest behind the last match (the whole text when there was none),
    // unless it is empty.
    if (previous < size())
        out.push_back(substr(previous));
}

void LStringA::SplitFixed(std::vector<std::string>& out, int width) const
{
    if (width < 1)
        return;
    const auto w = static_cast<size_t>(width);
    for (size_t pos = 0; pos < size(); pos += w)
        out.push_back(substr(pos, w));
}

void LStringW::Split(std::vector<std::string>& out, char16_t separator) const
{
    SplitAtUnit<char16_t>(*this, separator, 0, false, out, NarrowPiece);
}

void LStringW::Split(std::vector<std::u16string>& out, char16_t separator) const
{
    SplitAtUnit<char16_t>(*this, separator, 0, false, out, SameWidePiece);
}

void LStringW::Split(std::vector<std::u16string>& out, LStringW separator) const
{
    const size_t k = separator.size();
    const size_t n = size();
    if (k == 0)
        return;
    if (n < k || (n == k && !(*this == separator))) {
        out.push_back(*this);
        return;
    }
    if (k == 1) {
        Split(out, separator[0]);
        return;
    }
    if (n == k)
        return;  // the text is the separator (ignoring case)

    // Matches are tested at positions up to n - k - 1 only, so each one leaves
    // at least one unit behind it; a separator that ends the text is handled
    // by the final cut instead.
    const size_t lastStart = n - k - 1;
    size_t previous = 0;
    for (size_t found; (found = find(separator, previous)) != npos && found <= lastStart;) {
        if (found > previous)
            out.push_back(substr(previous, found - previous));
        previous = found + k;
    }
    std::u16string rest = substr(previous);
    if (rest.size() >= k && rest.compare(rest.size() - k, k, separator) == 0)
        rest.resize(rest.size() - k);
    out.push_back(std::move(rest));
}

void LStringW::SplitFirst(std::vector<std::u16string>& out, char16_t separator) const
{
    SplitFirstAt(*this, separator, out, SameWidePiece);
}

void LStringW::SplitFirst(std::vector<std::string>& out, char16_t separator) const
{
    SplitFirstAt(*this, separator, out, NarrowPiece);
}
