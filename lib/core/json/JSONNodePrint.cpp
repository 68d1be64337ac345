// The JSON engine's printers: a tree into compact or formatted UTF-8 text.
//
// Both printers write into one growing buffer from the allocation hooks; the
// buffer itself is handed to the caller.
//
// Numbers: an integral value within the int range prints as "%d"; other
// values take the "%.0f", "%e" or "%f" form by their size, as long as that
// text reads back to the same double; otherwise (the fixed forms keep only
// six decimals or seven digits) the shortest text that reads back exactly is
// printed, so that numbers passed through the host keep all their digits.
// Infinities and NaN, which JSON cannot hold, print as null.
#include "lib/core/json/JSONNode.h"

#include "lib/core/json/JSONArena.h"
#include "lib/core/json/JSONNodeInternal.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Each byte's escape: 0 for none, the letter of a two-byte escape, or 'u'
// for a \u00XX escape. The NUL is marked too, so that a scan for bytes to
// escape also stops at the end of the text.
struct EscapeTable {
    char escape[256] = {};
    constexpr EscapeTable()
    {
        for (int c = 0; c < 0x20; ++c)
            escape[c] = 'u';
        escape[static_cast<unsigned char>('"')] = '"';
        escape[static_cast<unsigned char>('\\')] = '\\';
        escape[static_cast<unsigned char>('\b')] = 'b';
        escape[static_cast<unsigned char>('\f')] = 'f';
        escape[static_cast<unsigned char>('\n')] = 'n';
        escape[static_cast<unsigned char>('\r')] = 'r';
        escape[static_cast<unsigned char>('\t')] = 't';
    }
};
constexpr EscapeTable kEscapes;

// The printers write through a cursor into one buffer, checking room with a
// pointer compare; the buffer starts at the tree's size estimate and doubles
// when it runs out, so a text is copied at most a few times whatever its size.
//
// Output: a block from the allocation hooks, handed to the caller. After a
// failed allocation every write is dropped.
class Output {
public:
    explicit Output(size_t estimate) { Grow(estimate); }
    ~Output() { jsonnode::Free(m_data); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void Append(const char* text, size_t n)
    {
        if (Room(n)) {
            std::memcpy(m_cursor, text, n);
            m_cursor += n;
        }
    }

    void Put(char c)
    {
        if (Room(1))
            *m_cursor++ = c;
    }

    void Tabs(int count)
    {
        if (count > 0 && Room(static_cast<size_t>(count))) {
            std::memset(m_cursor, '\t', static_cast<size_t>(count));
            m_cursor += count;
        }
    }

    // Bytes that may be written at Cursor without a check, then Advance by
    // the bytes written (none after a failed allocation).
    char* Cursor() { return m_cursor; }
    size_t Spare() const { return static_cast<size_t>(m_end - m_cursor); }
    void Advance(size_t n) { m_cursor += n; }

    // Hands over the NUL-terminated text; NULL after a failed allocation.
    char* Release(size_t* length)
    {
        if (m_failed || !Room(1))
            return nullptr;
        *m_cursor = 0;
        if (length != nullptr)
            *length = static_cast<size_t>(m_cursor - m_data);
        char* data = m_data;
        m_data = m_cursor = m_end = nullptr;
        return data;
    }

private:
    // Room for n more bytes; false when allocation failed.
    bool Room(size_t n) { return static_cast<size_t>(m_end - m_cursor) >= n || Grow(n); }

    __attribute__((noinline)) bool Grow(size_t n)
    {
        if (m_failed)
            return false;
        const size_t used = static_cast<size_t>(m_cursor - m_data);
        const size_t capacity = std::max(static_cast<size_t>(m_end - m_data) * 2, used + n + 1);
        char* data = static_cast<char*>(jsonnode::Reallocate(m_data, used, capacity));
        if (data == nullptr) {
            m_failed = true;
            return false;
        }
        m_data = data;
        m_cursor = data + used;
        // One byte is kept back for the terminating NUL.
        m_end = data + capacity - 1;
        return true;
    }

    char* m_data = nullptr;
    char* m_cursor = nullptr;
    char* m_end = nullptr;
    bool m_failed = false;
};

// Whether the number text reads back as value by the parser's own rules (an
// integer text of 2^63 or more keeps its 64 bits and so does not). The
// printers' fixed and exponent forms with at most 15 digits are decided
// exactly without the parser: their digits make an integer below 2^53 and
// their power of ten is at most 22, so one multiplication or division of two
// exact doubles gives the correctly rounded value the parser would.
bool ReadsBack(char* text, size_t length, double value)
{
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = text;
    const char* end = text + length;
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    uint64_t digits = 0;
    int count = 0;
    int scale = 0;  // digits after the point
    bool point = false;
    for (; p < end && count <= 15; ++p) {
        if (*p >= '0' && *p <= '9') {
            digits = digits * 10 + static_cast<uint64_t>(*p - '0');
            count += digits != 0 ? 1 : 0;
            scale += point ? 1 : 0;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    int exponent = 0;
    bool simple = count <= 15 && p != text;
    if (simple && p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negativeExponent = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        const char* first = p;
        for (; p < end && *p >= '0' && *p <= '9' && exponent < 1000; ++p)
            exponent = exponent * 10 + (*p - '0');
        simple = p != first;
        exponent = negativeExponent ? -exponent : exponent;
    }
    const int power = exponent - scale;
    if (simple && p == end && power >= -22 && power <= 22) {
        double back = static_cast<double>(digits);
        back = power < 0 ? back / kPowers[-power] : back * kPowers[power];
        return (negative ? -back : back) == value;
    }
    text[length] = 0;
    LJSONNode back{};
    jsonnode::ParseNumber(&back, text);
    return back.valueDouble == value;
}

// The printers' output straight into a standard string, for callers that
// want the text there: no second buffer and no copy. The string is sized
// ahead and cut to the text at the end. Growth throws std::bad_alloc.
class StringOutput {
public:
    StringOutput(std::string& text, size_t estimate) : m_text(text) { Grow(estimate); }
    StringOutput(const StringOutput&) = delete;
    StringOutput& operator=(const StringOutput&) = delete;

    void Append(const char* text, size_t n)
    {
        Room(n);
        std::memcpy(m_cursor, text, n);
        m_cursor += n;
    }

    void Put(char c)
    {
        Room(1);
        *m_cursor++ = c;
    }

    void Tabs(int count)
    {
        if (count > 0) {
            Room(static_cast<size_t>(count));
            std::memset(m_cursor, '\t', static_cast<size_t>(count));
            m_cursor += count;
        }
    }

    char* Cursor() { return m_cursor; }
    size_t Spare() const { return static_cast<size_t>(m_end - m_cursor); }
    void Advance(size_t n) { m_cursor += n; }

    void Finish() { m_text.resize(static_cast<size_t>(m_cursor - m_text.data())); }

private:
    void Room(size_t n)
    {
        if (static_cast<size_t>(m_end - m_cursor) < n) [[unlikely]]
            Grow(n);
    }

    __attribute__((noinline)) void Grow(size_t n)
    {
        const size_t used = m_cursor == nullptr ? 0 : static_cast<size_t>(m_cursor - m_text.data());
        m_text.resize(std::max(m_text.size() * 2, used + n));
        m_cursor = m_text.data() + used;
        m_end = m_text.data() + m_text.size();
    }

    std::string& m_text;
    char* m_cursor = nullptr;
    char* m_end = nullptr;
};

size_t Chars(char* out, std::to_chars_result result) { return static_cast<size_t>(result.ptr - out); }

// The number text of d (with its integer side i) into out (64 bytes).
size_t FormatNumber(double d, int64_t i, char* out)
{
    constexpr size_t kSize = 64;
    if (!std::isfinite(d)) {
        std::memcpy(out, "null", 4);  // NOLINT(bugprone-not-null-terminated-result): out is counted
        return 4;
    }
    if (std::fabs(static_cast<double>(i) - d) <= DBL_EPSILON && d >= -2147483648.0 && d <= 2147483647.0) {
        // "%d" of the low 32 bits of the integer.
        const auto low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(i)));
        if (static_cast<double>(low) == d)
            return Chars(out, std::to_chars(out, out + kSize - 1, low));
    } else {
        size_t n;
        if (std::fabs(std::floor(d) - d) <= DBL_EPSILON && std::fabs(d) < 1e60) {
            n = Chars(out, std::to_chars(out, out + kSize - 1, d, std::chars_format::fixed, 0));
        } else if (std::fabs(d) < 1.0e-6 || std::fabs(d) > 1.0e9) {
            n = Chars(out, std::to_chars(out, out + kSize - 1, d, std::chars_format::scientific, 6));
        } else {
            // The six-decimal text reads back exactly when the shortest fixed
            // text that does has at most six decimals; it is then that text
            // padded with zeros: below 1e9 a double's spacing is under 1.2e-7,
            // so that text is also the six-decimal number nearest to d.
            n = Chars(out, std::to_chars(out, out + kSize - 1, d, std::chars_format::fixed));
            size_t decimals = 0;
            while (decimals < n && out[n - 1 - decimals] != '.')
                ++decimals;
            const bool point = decimals < n;
            if (!point)
                decimals = 0;
            if (decimals > 6) {
                // The shortest text. From 1 up it is this fixed one: the same
                // digits with an exponent are always longer.
                if (std::fabs(d) >= 1.0)
                    return n;
                return Chars(out, std::to_chars(out, out + kSize - 1, d));
            }
            if (!point)
                out[n++] = '.';
            for (; decimals < 6; ++decimals)
                out[n++] = '0';
            return n;
        }
        if (ReadsBack(out, n, d))
            return n;
    }
    const size_t n = Chars(out, std::to_chars(out, out + kSize - 1, d));
    if (ReadsBack(out, n, d))
        return n;
    // A long integer text (2^63 and beyond) reads back only with an exponent.
    return Chars(out, std::to_chars(out, out + kSize - 1, d, std::chars_format::scientific));
}

template <class Out>
void PrintString(const char* text, Out& out)
{
    if (text == nullptr) {
        // A node without text still prints as a JSON string.
        out.Append("\"\"", 2);
        return;
    }
    out.Put('"');
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (;;) {
        // While the buffer has room, plain bytes are copied as they are
        // scanned; otherwise the run is scanned and then appended.
        const unsigned char* run = p;
        char* to = out.Cursor();
        const size_t spare = out.Spare();
        size_t n = 0;
        while (n < spare && kEscapes.escape[p[n]] == 0) {
            to[n] = static_cast<char>(p[n]);
            ++n;
        }
        out.Advance(n);
        p += n;
        if (n == spare) {
            while (kEscapes.escape[*p] == 0)
                ++p;
            out.Append(reinterpret_cast<const char*>(run + n), static_cast<size_t>(p - run - n));
        }
        if (*p == 0)
            break;
        const char escape = kEscapes.escape[*p];
        if (escape == 'u') {
            static constexpr char kHex[] = "0123456789abcdef";
            const char sequence[6] = {'\\', 'u', '0', '0', kHex[*p >> 4], kHex[*p & 15]};
            out.Append(sequence, 6);
        } else {
            const char sequence[2] = {'\\', escape};
            out.Append(sequence, 2);
        }
        ++p;
    }
    out.Put('"');
}

template <class Out>
bool PrintValue(const LJSONNode* item, int depth, bool formatted, Out& out);

template <class Out>
bool PrintArray(const LJSONNode* item, int depth, bool formatted, Out& out)
{
    out.Put('[');
    for (const LJSONNode* c = item->child; c != nullptr; c = c->next) {
        jsonnode::PrefetchSiblings(c);
        if (!PrintValue(c, depth + 1, formatted, out))
            return false;
        if (c->next != nullptr) {
            if (formatted)
                out.Append(", ", 2);
            else
                out.Put(',');
        }
    }
    out.Put(']');
    return true;
}

template <class Out>
bool PrintObject(const LJSONNode* item, int depth, bool formatted, Out& out)
{
    if (!formatted) {
        out.Put('{');
        for (const LJSONNode* c = item->child; c != nullptr; c = c->next) {
            jsonnode::PrefetchSiblings(c);
            PrintString(c->key, out);
            out.Put(':');
            if (!PrintValue(c, depth + 1, false, out))
                return false;
            if (c->next != nullptr)
                out.Put(',');
        }
        out.Put('}');
        return true;
    }
    out.Append("{\n", 2);
    if (item->child == nullptr) {
        out.Tabs(depth - 1);
        out.Put('}');
        return true;
    }
    for (const LJSONNode* c = item->child; c != nullptr; c = c->next) {
        jsonnode::PrefetchSiblings(c);
        out.Tabs(depth + 1);
        PrintString(c->key, out);
        out.Append(":\t", 2);
        if (!PrintValue(c, depth + 1, true, out))
            return false;
        if (c->next != nullptr)
            out.Put(',');
        out.Put('\n');
    }
    out.Tabs(depth);
    out.Put('}');
    return true;
}

template <class Out>
bool PrintValue(const LJSONNode* item, int depth, bool formatted, Out& out)
{
    char number[64];
    switch (jsonnode::TypeOf(item)) {
    case jtFalse:
        out.Append("false", 5);
        return true;
    case jtTrue:
        out.Append("true", 4);
        return true;
    case jtNull:
        out.Append("null", 4);
        return true;
    case jtNumber:
    case jtDouble:
        // Straight into the buffer when it has room for any number text.
        if (out.Spare() >= sizeof number)
            out.Advance(FormatNumber(item->valueDouble, item->valueInt, out.Cursor()));
        else
            out.Append(number, FormatNumber(item->valueDouble, item->valueInt, number));
        return true;
    case jtInt64:
        if (out.Spare() >= sizeof number) {
            char* to = out.Cursor();
            out.Advance(static_cast<size_t>(std::to_chars(to, to + 21, item->valueInt).ptr - to));
        } else {
            out.Append(number, static_cast<size_t>(std::to_chars(number, number + 21, item->valueInt).ptr - number));
        }
        return true;
    case jtString:
        PrintString(item->valueString, out);
        return true;
    case jtArray:
        return PrintArray(item, depth, formatted, out);
    case jtObject:
        return PrintObject(item, depth, formatted, out);
    default:
        return false;  // not a kind this engine knows
    }
}

}  // namespace

char* JSONPrintText(const LJSONNode* node, bool formatted, size_t* length)
{
    if (node == nullptr)
        return nullptr;
    Output out(jsonnode::PrintEstimate(node, formatted));
    if (!PrintValue(node, 0, formatted, out))
        return nullptr;
    return out.Release(length);
}

bool jsonnode::PrintInto(const LJSONNode* node, bool formatted, std::string& text)
{
    text.clear();
    if (node == nullptr)
        return false;
    StringOutput out(text, PrintEstimate(node, formatted));
    if (PrintValue(node, 0, formatted, out)) {
        out.Finish();
        return true;
    }
    text.clear();
    return false;
}

char* JSONPrint(const LJSONNode* node) { return JSONPrintText(node, true, nullptr); }

char* JSONPrintUnformatted(const LJSONNode* node) { return JSONPrintText(node, false, nullptr); }
