// The text operations of LMemoryStream: converting writers, searches and the
// memory read as UTF-16 text.

#include "lib/core/streams/Stream.h"

#include "lib/base/text/LString.h"
#include "platform/win32/text/CodePage.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Unit i of memory that may be odd-aligned.
char16_t UnitAt(const BYTE* memory, size_t i)
{
    char16_t unit;
    // memcpy reads a unit at an odd byte address without a misaligned char16_t access.
    std::memcpy(&unit, memory + i * sizeof(char16_t), sizeof(unit));
    return unit;
}

std::u16string UnitsAt(const BYTE* memory, size_t first, size_t count)
{
    std::u16string units(count, u'\0');
    if (count > 0)
        std::memcpy(units.data(), memory + first * sizeof(char16_t), count * sizeof(char16_t));
    return units;
}

// The first offset at or after `from` where `needle` lies wholly inside
// [0, end) of the units at memory; npos when none. needle not empty.
size_t FindUnits(const BYTE* memory, size_t from, size_t end, const std::u16string& needle)
{
    // A needle longer than the range cannot match. Otherwise starts are tried while the whole
    // needle fits: with end 5 and a 2-unit needle, i runs from `from` up to 3.
    if (end < needle.size())
        return std::string::npos;
    for (size_t i = from; i + needle.size() <= end; ++i) {
        size_t k = 0;
        while (k < needle.size() && UnitAt(memory, i + k) == needle[k])
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string::npos;
}

// The same for bytes.
size_t FindBytes(const BYTE* memory, size_t from, size_t end, const char* needle, size_t length)
{
    // Both tests come before any pointer arithmetic, so end - length cannot wrap and last never
    // lies before the first start. Example: end 10, length 3, from 8 gives 7 < 8, so the result is
    // npos.
    if (end < length || end - length < from)
        return std::string::npos;
    const BYTE* last = memory + (end - length);
    for (const BYTE* p = memory + from; p <= last; ++p) {
        if (std::memcmp(p, needle, length) == 0)
            return static_cast<size_t>(p - memory);
    }
    return std::string::npos;
}

// Appends a piece to out unless it is empty and skipEmpty is set; true when
// maxCount stops the split.
bool TakePiece(std::vector<std::u16string>& out, std::u16string piece, uint32_t maxCount, bool skipEmpty)
{
    // A skipped empty piece still goes through the maxCount test. The test counts every entry in
    // out, including any that were there before the split; maxCount 0 means no limit.
    if (!(piece.empty() && skipEmpty))
        out.push_back(std::move(piece));
    return maxCount != 0 && out.size() >= maxCount;
}

}  // namespace

// ---- Converting writers ---------------------------------------------------------------------------

void LMemoryStream::WriteConverted(const void* bytes, size_t count)
{
    if (count == 0)
        return;
    // The size is then set to m_position, so the stream ends wherever the position stands after
    // PutBytes, and any older bytes past that point are dropped.
    PutBytes(bytes, count);
    SetSize(m_position);
}

void LMemoryStream::WriteCodePageAsUnicode(const char* text, int length, UINT codePage)
{
    // The first call has no output buffer and only measures the result in UTF-16 units. With
    // length -1 the measure includes the terminator, which is then written too. A failed or empty
    // conversion writes nothing.
    const int units = MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
    if (units <= 0)
        return;
    std::u16string wide(static_cast<size_t>(units), u'\0');
    const int done = MultiByteToWideChar(codePage, 0, text, length, wide.data(), units);
    if (done <= 0)
        return;
    WriteConverted(wide.data(), static_cast<size_t>(done) * sizeof(char16_t));
}

void LMemoryStream::WriteUTF8AsUnicode(const char* utf8, int length) { WriteCodePageAsUnicode(utf8, length, CP_UTF8); }

void LMemoryStream::WriteUnicodeAsCodePage(const char16_t* text, int count, UINT codePage)
{
    const char16_t* source = text;
    // Measures first and then converts the same way; count -1 also converts and writes the
    // terminator.
    const int bytes = WideCharToMultiByte(codePage, 0, source, count, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return;
    std::string narrow(static_cast<size_t>(bytes), '\0');
    const int done = WideCharToMultiByte(codePage, 0, source, count, narrow.data(), bytes, nullptr, nullptr);
    if (done <= 0)
        return;
    WriteConverted(narrow.data(), static_cast<size_t>(done));
}

void LMemoryStream::WriteUnicodeAsUTF8(const char16_t* text, int count)
{
    const char16_t* source = text;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, source, count, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return;
    std::string utf8(static_cast<size_t>(bytes), '\0');
    int done = WideCharToMultiByte(CP_UTF8, 0, source, count, utf8.data(), bytes, nullptr, nullptr);
    // The terminator that -1 converts is not written.
    if (count == -1 && done > 0)
        --done;
    if (done <= 0)
        return;
    WriteConverted(utf8.data(), static_cast<size_t>(done));
}

void LMemoryStream::WriteUTF8AsCodePage(const char* utf8, int length, UINT codePage)
{
    LStringW wide;
    if (utf8)
        wide.FromUTF8(utf8, length);
    WriteUnicodeAsCodePage(wide.c_str(), -1, codePage);
}

void LMemoryStream::WriteCodePageAsUTF8(const char* text, int length, UINT codePage)
{
    LStringW wide;
    if (text)
        wide.FromMultiByte(text, length, static_cast<int>(codePage));
    // WriteUnicodeAsUTF8 drops the converted terminator, so a null or empty text writes nothing.
    WriteUnicodeAsUTF8(wide.c_str(), -1);
}

// ---- Searching ------------------------------------------------------------------------------------

int LMemoryStream::Find(const char* text) const
{
    const size_t length = text ? std::strlen(text) : 0;
    // A null or empty text matches at once at the current position. The result is a byte offset
    // from the start of the memory, not from the position; misses and offsets above INT_MAX give
    // -1.
    size_t found = static_cast<size_t>(m_position);
    if (length > 0)
        found = FindBytes(m_memory, static_cast<size_t>(m_position), static_cast<size_t>(m_size), text, length);
    return found == std::string::npos || found > INT_MAX ? -1 : static_cast<int>(found);
}

int LMemoryStream::Find(const char16_t* text) const
{
    // Only whole units after the position count, so a trailing odd byte is ignored. With less than
    // one unit left the result is -1, even for an empty needle.
    const size_t units = static_cast<size_t>((m_size - m_position) / sizeof(char16_t));
    if (units < 1)
        return -1;
    const std::u16string needle(text ? text : u"");
    if (needle.empty())
        return 0;
    // The search starts at the position, so the result is in units relative to it: position 4 with
    // a match at byte 10 returns 3.
    const size_t found = FindUnits(m_memory + m_position, 0, units, needle);
    return found == std::string::npos || found > INT_MAX ? -1 : static_cast<int>(found);
}

std::string LMemoryStream::ReadUntil(const char* delimiter, int limit)
{
    const size_t length = delimiter ? std::strlen(delimiter) : 0;
    const uint64_t left = m_size - m_position;
    // A positive limit caps how many bytes are searched, and the delimiter must end inside that
    // window. A limit of 0 or less searches to the end.
    const size_t window =
        static_cast<size_t>(limit > 0 ? std::min<uint64_t>(static_cast<uint64_t>(limit), left) : left);
    if (length == 0)
        return std::string();
    const BYTE* start = m_memory + m_position;
    const size_t found = FindBytes(start, 0, window, delimiter, length);
    if (found == std::string::npos)
        return std::string();
    // The result includes the delimiter, so it is empty only on a miss, and then the position
    // stays where it was. Reading "ab\r\ncd" from position 0 with delimiter "\r\n" returns
    // "ab\r\n" and moves the position to 4.
    std::string result(reinterpret_cast<const char*>(start), found + length);
    m_position += result.size();
    return result;
}

std::u16string LMemoryStream::ReadUntil(const char16_t* delimiter, int limit)
{
    const std::u16string needle(delimiter ? delimiter : u"");
    // Works like the byte version, but the limit and window count units and the position advances
    // two bytes per returned unit.
    const uint64_t left = (m_size - m_position) / sizeof(char16_t);
    const size_t window =
        static_cast<size_t>(limit > 0 ? std::min<uint64_t>(static_cast<uint64_t>(limit), left) : left);
    if (needle.empty())
        return std::u16string();
    const BYTE* start = m_memory + m_position;
    const size_t found = FindUnits(start, 0, window, needle);
    if (found == std::string::npos)
        return std::u16string();
    std::u16string result = UnitsAt(start, 0, found + needle.size());
    m_position += result.size() * sizeof(char16_t);
    return result;
}

// ---- The memory as UTF-16 text --------------------------------------------------------------------

std::u16string LMemoryStream::MidText(int start, int count) const
{
    const uint64_t units = m_size / sizeof(char16_t);
    if (count < 1)
        return std::u16string();
    // start is 1-based, values below 1 count as 1, and the position is ignored. With 10 bytes (5
    // units), start 4 and count 10 give n = min(10, 5 - 4 + 1) = 2, the 4th and 5th units.
    const uint64_t first = start < 1 ? 1 : static_cast<uint64_t>(start);
    if (first > units)
        return std::u16string();
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), units - first + 1);
    return UnitsAt(m_memory, static_cast<size_t>(first - 1), static_cast<size_t>(n));
}

void LMemoryStream::SplitText(std::vector<std::u16string>& out, char16_t delimiter, uint32_t maxCount,
                              bool skipEmpty) const
{
    if (m_size < sizeof(char16_t))
        return;
    // Splits the whole memory, not only what follows the position; a trailing odd byte is left
    // out.
    const std::u16string text = UnitsAt(m_memory, 0, static_cast<size_t>(m_size / sizeof(char16_t)));
    size_t pieceStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != delimiter)
            continue;
        // When maxCount stops the split, the rest of the text is dropped rather than kept as a
        // last piece: "a,b,c" split on ',' with maxCount 2 gives "a" and "b".
        if (TakePiece(out, text.substr(pieceStart, i - pieceStart), maxCount, skipEmpty))
            return;
        pieceStart = i + 1;
    }
    // The piece after the last delimiter is added only when it is not empty, so a trailing
    // delimiter adds no empty piece whatever skipEmpty is: "a,,b," gives "a", "", "b", or "a", "b"
    // with skipEmpty.
    if (pieceStart < text.size())
        out.push_back(text.substr(pieceStart));
}

void LMemoryStream::SplitText(std::vector<std::u16string>& out, const std::u16string& delimiter, uint32_t maxCount,
                              bool skipEmpty) const
{
    if (delimiter.empty())
        return;
    if (delimiter.size() == 1) {
        SplitText(out, delimiter[0], maxCount, skipEmpty);
        return;
    }
    const std::u16string text = UnitsAt(m_memory, 0, static_cast<size_t>(m_size / sizeof(char16_t)));
    // A text no longer than the delimiter yields no pieces, whether or not it equals the
    // delimiter.
    if (text.size() <= delimiter.size())
        return;
    size_t pieceStart = 0;
    // Each search resumes after the previous match, so matches do not overlap.
    for (size_t at = text.find(delimiter); at != std::u16string::npos; at = text.find(delimiter, pieceStart)) {
        if (TakePiece(out, text.substr(pieceStart, at - pieceStart), maxCount, skipEmpty))
            return;
        pieceStart = at + delimiter.size();
    }
    if (pieceStart < text.size())
        out.push_back(text.substr(pieceStart));
}
