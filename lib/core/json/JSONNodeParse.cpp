// The JSON engine's parser: NUL-terminated UTF-8 text into a node tree.
//
// The parser is lenient where the system's peers rely on it (one leading
// zero skipped, raw control bytes inside strings, any escaped character
// copied as it is, white space meaning every byte 0x01 to 0x20) and strict
// where outside text could do harm: it never reads past the terminating NUL,
// refuses nesting deeper than kJSONMaxDepth, and gives every number a
// defined value.
#include "lib/core/json/JSONNode.h"

#include "lib/core/json/JSONArena.h"
#include "lib/core/json/JSONArenaBuilder.h"
#include "lib/core/json/JSONNodeInternal.h"
#include "lib/base/text/IntegerTruncation.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

// Per thread: the main thread and the browser engine's thread parse at once.
thread_local const char* t_errorPtr = nullptr;

// Fails the parse at p (NULL for an allocation failure).
inline const char* Fail(const char* p)
{
    t_errorPtr = p;
    return nullptr;
}

// White space is every byte from 0x01 to 0x20; bytes are tested unsigned,
// so UTF-8 lead and trail bytes are never taken for it.
inline bool IsBlank(char c) { return static_cast<unsigned char>(c) - 1u < 0x20u; }

inline const char* SkipBlanks(const char* p)
{
    while (IsBlank(*p))
        ++p;
    return p;
}

inline bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Bytes that end a run of plain string characters: the quote, the
// backslash and the terminating NUL.
struct StringStops {
    bool stop[256] = {};
    constexpr StringStops()
    {
        stop[0] = true;
        stop[static_cast<unsigned char>('"')] = true;
        stop[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr StringStops kStops;

inline int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code point of four hexadecimal digits (either case); 0 when the four
// bytes are not all such digits.
unsigned Hex4(const char* p)
{
    unsigned value = 0;
    for (int k = 0; k < 4; ++k) {
        const int digit = HexValue(p[k]);
        if (digit < 0)
            return 0;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

char* PutUtf8(char* out, unsigned cp)
{
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Decodes the string body [p, end) holding escapes into out, which has room
// for end - p bytes (no escape makes more bytes than it takes). Returns the
// end of the output. Nothing at or beyond end is read: end is the closing
// quote or the terminating NUL, so an escape cut short there ends the string.
char* DecodeEscapes(const char* p, const char* end, char* out)
{
    while (p < end) {
        if (*p != '\\') {
            *out++ = *p++;
            continue;
        }
        if (++p == end)
            break;  // a final backslash
        const char c = *p++;
        switch (c) {
        case 'b':
            *out++ = '\b';
            continue;
        case 'f':
            *out++ = '\f';
            continue;
        case 'n':
            *out++ = '\n';
            continue;
        case 'r':
            *out++ = '\r';
            continue;
        case 't':
            *out++ = '\t';
            continue;
        case 'u':
            break;
        default:
            *out++ = c;
            continue;
        }
        if (end - p < 4)
            return out;
        unsigned cp = Hex4(p);
        p += 4;
        if (cp >= 0xDC00 && cp <= 0xDFFF)
            continue;  // a low surrogate alone gives nothing
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Only a directly following \u escape holding a low surrogate
            // completes the pair; a lone high surrogate gives nothing, and a
            // second escape that is not a low surrogate is dropped with it.
            if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                continue;
            if (end - p < 6)
                return out;
            const unsigned low = Hex4(p + 2);
            p += 6;
            if (low < 0xDC00 || low > 0xDFFF)
                continue;
            cp = 0x10000 + (((cp & 0x3FF) << 10) | (low & 0x3FF));
        }
        if (cp != 0)
            out = PutUtf8(out, cp);
    }
    return out;
}

// Room for a decoded text: from the arena, or through the hook when arena is
// NULL.
inline char* NewText(jsonnode::ArenaBuilder* arena, size_t size)
{
    return arena != nullptr ? arena->NewText(size) : static_cast<char*>(jsonnode::Allocate(size));
}

// A string at p into *text, from the arena or (arena NULL) through the hook.
// Returns the position after the closing quote, or the end of the text when
// the string is unterminated; NULL on failure.
const char* ParseString(char** text, const char* p, jsonnode::ArenaBuilder* arena)
{
    if (*p != '"')
        return Fail(p);
    const char* body = ++p;
    // Four bytes a step; each is looked at only after the one before it was
    // found plain, so nothing past the end is read.
    for (;;) {
        if (kStops.stop[static_cast<unsigned char>(p[0])])
            break;
        if (kStops.stop[static_cast<unsigned char>(p[1])]) {
            p += 1;
            break;
        }
        if (kStops.stop[static_cast<unsigned char>(p[2])]) {
            p += 2;
            break;
        }
        if (kStops.stop[static_cast<unsigned char>(p[3])]) {
            p += 3;
            break;
        }
        p += 4;
    }
    if (*p != '\\') {
        // No escapes: the common case, one copy.
        const size_t length = static_cast<size_t>(p - body);
        char* out = NewText(arena, length + 1);
        if (out == nullptr)
            return Fail(nullptr);
        std::memcpy(out, body, length);
        out[length] = 0;
        *text = out;
        return *p == '"' ? p + 1 : p;
    }
    // Find the end: an escaped byte never ends the string, the NUL always
    // does.
    while (*p != 0 && *p != '"') {
        if (*p == '\\' && p[1] != 0)
            p += 2;
        else
            ++p;
    }
    char* out = NewText(arena, static_cast<size_t>(p - body) + 1);
    if (out == nullptr)
        return Fail(nullptr);
    *DecodeEscapes(body, p, out) = 0;
    *text = out;
    return *p == '"' ? p + 1 : p;
}

// The double of an out-of-range decimal text: infinity when its magnitude is
// large, zero when it is small. decimalExponent estimates the power of ten of
// its first significant digit.
double OutOfRange(bool negative, long long decimalExponent)
{
    const double magnitude = decimalExponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

}  // namespace

const char* jsonnode::ParseNumber(LJSONNode* item, const char* p)
{
    const char* start = p;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    if (*p == '0')
        ++p;  // one leading zero
    uint64_t magnitude = 0;
    bool overflow = false;
    const char* digits = p;
    if (*p >= '1' && *p <= '9') {
        do {
            const auto digit = static_cast<uint64_t>(*p - '0');
            overflow |= __builtin_mul_overflow(magnitude, 10u, &magnitude);
            overflow |= __builtin_add_overflow(magnitude, digit, &magnitude);
            ++p;
        } while (IsDigit(*p));
    }
    const long long integerDigits = p - digits;
    bool floating = false;
    long long leadingFractionZeros = 0;
    // Every digit of the number as one integer while that stays exact, for
    // the quick path below.
    uint64_t mantissa = magnitude;
    bool mantissaExact = !overflow && integerDigits <= 19;
    long long fractionDigits = 0;
    if (*p == '.' && IsDigit(p[1])) {
        floating = true;
        ++p;
        const char* fraction = p;
        while (*p == '0')
            ++p;
        leadingFractionZeros = p - fraction;
        while (IsDigit(*p))
            ++p;
        fractionDigits = p - fraction;
        if (integerDigits + fractionDigits > 19) {
            mantissaExact = false;
        } else {
            for (const char* f = fraction; f < p; ++f)
                mantissa = mantissa * 10 + static_cast<uint64_t>(*f - '0');
        }
    }
    long long exponent = 0;
    if (*p == 'e' || *p == 'E') {
        // The 'e' is taken even without digits: "1e" is the double 1.
        floating = true;
        ++p;
        const bool negativeExponent = *p == '-';
        if (*p == '+' || *p == '-')
            ++p;
        while (IsDigit(*p)) {
            if (exponent < 1000000000)
                exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        if (negativeExponent)
            exponent = -exponent;
    }

    // A negative magnitude beyond 2^63 has no 64-bit form: it is a double,
    // as a magnitude beyond 2^64 is.
    if (negative && magnitude > (uint64_t{1} << 63))
        overflow = true;
    if (!floating && !overflow) {
        item->kind = (magnitude >> 32) != 0 ? jtInt64 : jtNumber;
        // 2^63 to 2^64 - 1 keep their 64 bits.
        item->valueInt = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
        item->valueDouble = static_cast<double>(item->valueInt);
        return p;
    }

    // Digits that make an integer of at most 2^53 and a power of ten of at
    // most 22 either way are two exact doubles: one multiplication or
    // division rounds them correctly, as from_chars would.
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const long long power = exponent - fractionDigits;
    if (mantissaExact && mantissa <= (uint64_t{1} << 53) && power >= -22 && power <= 22) {
        double value = static_cast<double>(mantissa);
        value = power < 0 ? value / kPowers[-power] : value * kPowers[power];
        item->kind = jtDouble;
        item->valueDouble = negative ? -value : value;
        item->valueInt = TruncToInt64(item->valueDouble);
        return p;
    }

    // Correctly rounded over the number's own span; from_chars stops where
    // the text stops being a number ("1e+" reads as 1).
    double value = 0.0;
    const auto result = std::from_chars(start, p, value);
    if (result.ec == std::errc::result_out_of_range) {
        const long long first = integerDigits > 0 ? integerDigits - 1 : -(leadingFractionZeros + 1);
        value = OutOfRange(negative, first + exponent);
    } else if (result.ec != std::errc()) {
        value = negative ? -0.0 : 0.0;  // "-e5": no digits at all
    }
    item->kind = jtDouble;
    item->valueDouble = value;
    item->valueInt = TruncToInt64(value);
    return p;
}

namespace {

const char* ParseValue(LJSONNode* item, const char* p, int depth, jsonnode::ArenaBuilder& arena, bool ownText);

// A new element or member: jtNull until its value is parsed, so that a
// failed parse leaves null (not false) behind in a node parsed in place.
LJSONNode* NewChild(jsonnode::ArenaBuilder& arena)
{
    LJSONNode* child = arena.NewNode();
    if (child != nullptr)
        child->kind = jtNull;
    return child;
}

// An array ('[', values, ']') or an object ('{', "key": value members,
// '}') at p into item.
const char* ParseContainer(LJSONNode* item, const char* p, int depth, bool object, jsonnode::ArenaBuilder& arena)
{
    const char close = object ? '}' : ']';
    if (*p != (object ? '{' : '[') || depth > kJSONMaxDepth)
        return Fail(p);
    item->kind = object ? jtObject : jtArray;
    p = SkipBlanks(p + 1);
    if (*p == close)
        return p + 1;
    LJSONNode* last = nullptr;
    for (;;) {
        LJSONNode* child = NewChild(arena);
        if (child == nullptr)
            return Fail(nullptr);
        jsonnode::AppendChild(item, last, child);
        if (object) {
            // The key is taken by the member itself: it is never left
            // behind as the member's string value.
            p = ParseString(&child->key, p, &arena);
            if (p == nullptr)
                return nullptr;
            child->placement |= jsonnode::kKeyInArena;
            p = SkipBlanks(p);
            if (*p != ':')
                return Fail(p);
            p = SkipBlanks(p + 1);
        }
        p = ParseValue(child, p, depth, arena, true);
        if (p == nullptr)
            return nullptr;
        p = SkipBlanks(p);
        if (*p == close)
            return p + 1;
        if (*p != ',')
            return Fail(p);
        p = SkipBlanks(p + 1);
    }
}

// One value at p into item; depth counts the arrays and objects around it.
// Children come from the arena, and so does a string value when ownText
// says that item is one of the arena's nodes (else through the hook).
const char* ParseValue(LJSONNode* item, const char* p, int depth, jsonnode::ArenaBuilder& arena, bool ownText)
{
    switch (*p) {
    case '"': {
        item->kind = jtString;
        const char* after = ParseString(&item->valueString, p, ownText ? &arena : nullptr);
        if (after != nullptr && ownText)
            item->placement |= jsonnode::kTextInArena;
        return after;
    }
    case '[':
        return ParseContainer(item, p, depth + 1, false, arena);
    case '{':
        return ParseContainer(item, p, depth + 1, true, arena);
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        return jsonnode::ParseNumber(item, p);
    case 'n':
        if (std::strncmp(p, "null", 4) == 0) {
            item->kind = jtNull;
            return p + 4;
        }
        break;
    case 'f':
        if (std::strncmp(p, "false", 5) == 0) {
            item->kind = jtFalse;
            return p + 5;
        }
        break;
    case 't':
        if (std::strncmp(p, "true", 4) == 0) {
            item->kind = jtTrue;
            item->valueInt = 1;
            return p + 4;
        }
        break;
    default:
        break;
    }
    return Fail(p);
}

// Parses text into item; the shared part of the four entry points. The
// caller finishes the arena.
bool ParseInto(LJSONNode* item, const char* text, const char** end, bool requireEnd, jsonnode::ArenaBuilder& arena,
               bool ownText)
{
    t_errorPtr = nullptr;
    if (text == nullptr)
        return false;
    const char* p = ParseValue(item, SkipBlanks(text), 0, arena, ownText);
    if (p == nullptr)
        return false;
    if (requireEnd) {
        p = SkipBlanks(p);
        if (*p != 0) {
            t_errorPtr = p;
            return false;
        }
    }
    if (end != nullptr)
        *end = p;
    return true;
}

}  // namespace

const char* JSONGetErrorPtr() { return t_errorPtr; }

LJSONNode* JSONParse(const char* text) { return JSONParseWithOpts(text, nullptr, false); }

LJSONNode* JSONParseWithOpts(const char* text, const char** end, bool requireEnd)
{
    t_errorPtr = nullptr;
    if (text == nullptr)
        return nullptr;
    jsonnode::ArenaBuilder arena(text);
    LJSONNode* root = arena.NewNode();
    if (root == nullptr)
        return nullptr;
    const char* after = nullptr;
    const bool parsed = ParseInto(root, text, &after, requireEnd, arena, true);
    arena.Finish(root, parsed ? static_cast<size_t>(after - text) : 0);
    if (parsed && end != nullptr)
        *end = after;
    if (!parsed) {
        JSONDelete(root);
        return nullptr;
    }
    return root;
}

bool JSONParseInto(LJSONNode* node, const char* text) { return JSONParseWithOptsInto(node, text, nullptr, false); }

bool JSONParseWithOptsInto(LJSONNode* node, const char* text, const char** end, bool requireEnd)
{
    t_errorPtr = nullptr;
    if (node == nullptr)
        return false;
    // The old value goes entirely; the key, the links and the owner stay.
    jsonnode::ReleaseChildren(node);
    jsonnode::ReleaseText(node);
    node->kind = jtNull;
    node->valueInt = 0;
    node->valueDouble = 0.0;
    // The node is not the arena's: its own text goes through the hook.
    jsonnode::ArenaBuilder arena(text);
    const bool parsed = ParseInto(node, text, end, requireEnd, arena, false);
    arena.Finish(nullptr, 0);
    return parsed;
}
