/*
 * Maps each supported code page to an iconv character set name, the byte rule of its double-byte
 * set, and the most bytes one UTF-16 unit can become, found by a linear search of one constant
 * table. Decoding and encoding both go through Convert, which looks up the entry, leases a
 * descriptor for the direction, runs the conversion into a ConversionOutput, and flushes the
 * descriptor only when the run did not stop for lack of room. For decoding, the entry's
 * double-byte rule reaches OnInvalid as the handler context and decides whether an invalid
 * sequence spans one byte or two.
 */
#include "platform/win32/text/IconvCodePages.h"

namespace win32 {

namespace {

struct ByteRange {
    unsigned char first;
    unsigned char last;
};

// Lead and trail byte ranges of a double-byte set; empty ranges are {1, 0}.
struct DoubleByteRule {
    ByteRange lead[2];
    ByteRange trail[3];
};

struct IconvCodePage {
    UINT codePage;
    const char* charset;
    const DoubleByteRule* doubleByte;  // null for single-byte sets
    size_t maxBytesPerUnit;            // 3 for 1255 and 2 for 1258: they write decomposed forms
};

// Here first is above last, so no byte falls in this range and InAny never matches it.
constexpr ByteRange kNoRange = {1, 0};
constexpr DoubleByteRule kGbk = {{{0x81, 0xFE}, kNoRange}, {{0x40, 0x7E}, {0x80, 0xFE}, kNoRange}};
constexpr DoubleByteRule kBig5 = {{{0x81, 0xFE}, kNoRange}, {{0x40, 0x7E}, {0xA1, 0xFE}, kNoRange}};
constexpr DoubleByteRule kShiftJis = {{{0x81, 0x9F}, {0xE0, 0xFC}}, {{0x40, 0x7E}, {0x80, 0xFC}, kNoRange}};
constexpr DoubleByteRule kUhc = {{{0x81, 0xFE}, kNoRange}, {{0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xFE}}};

// A code page missing from this table makes Find return null: IsIconvCodePage then gives false,
// IconvCodePageMaxBytesPerUnit gives 0, and a conversion gives unavailable.
constexpr IconvCodePage kCodePages[] = {
    {936, "CP936", &kGbk, 2},          {950, "CP950", &kBig5, 2},          {932, "CP932", &kShiftJis, 2},
    {949, "CP949", &kUhc, 2},          {1250, "CP1250", nullptr, 1},       {1251, "CP1251", nullptr, 1},
    {1252, "CP1252", nullptr, 1},      {1253, "CP1253", nullptr, 1},       {1254, "CP1254", nullptr, 1},
    {1255, "CP1255", nullptr, 3},      {1256, "CP1256", nullptr, 1},       {1257, "CP1257", nullptr, 1},
    {1258, "CP1258", nullptr, 2},      {28591, "ISO-8859-1", nullptr, 1},  {28592, "ISO-8859-2", nullptr, 1},
    {28593, "ISO-8859-3", nullptr, 1}, {28594, "ISO-8859-4", nullptr, 1},  {28595, "ISO-8859-5", nullptr, 1},
    {28596, "ISO-8859-6", nullptr, 1}, {28597, "ISO-8859-7", nullptr, 1},  {28598, "ISO-8859-8", nullptr, 1},
    {28599, "ISO-8859-9", nullptr, 1}, {28603, "ISO-8859-13", nullptr, 1}, {28605, "ISO-8859-15", nullptr, 1},
    {20127, "ASCII", nullptr, 1},
};

const IconvCodePage* Find(UINT codePage)
{
    for (const IconvCodePage& entry : kCodePages) {
        if (entry.codePage == codePage) {
            return &entry;
        }
    }
    return nullptr;
}

bool InAny(unsigned char b, const ByteRange* ranges, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (b >= ranges[i].first && b <= ranges[i].last) {
            return true;
        }
    }
    return false;
}

InvalidSequence OnInvalid(const unsigned char* p, const unsigned char* end, const void* context)
{
    const auto* rule = static_cast<const DoubleByteRule*>(context);
    // Two bytes only when both remain before end and both fit the rule. Under kShiftJis, 81 7F is
    // one byte, because 7F is in no trail range, so 7F is read again. A null rule, as for the
    // single-byte sets, always gives one.
    bool pair = rule != nullptr && end - p >= 2 && InAny(p[0], rule->lead, 2) && InAny(p[1], rule->trail, 3);
    return {pair ? 2u : 1u, 0xFFFD};
}

// One conversion through the code page's descriptor: convert(cd, entry, out)
// runs it, then what the descriptor still holds is written.
template <typename Unit, typename Run>
ConversionResult Convert(UINT codePage, IconvDirection direction, Unit* dst, size_t capacity, Run&& convert)
{
    const IconvCodePage* entry = Find(codePage);
    if (entry == nullptr) {
        return {ConversionStatus::unavailable, 0};
    }
    IconvLease cd(codePage, entry->charset, direction);
    if (!cd) {
        return {ConversionStatus::unavailable, 0};
    }
    ConversionOutput<Unit> out(dst, capacity);
    // The flush writes what a stateful converter still holds back; it is skipped when the run
    // stopped because out was full.
    if (convert(cd.get(), *entry, out)) {
        IconvFlush(cd.get(), out);
    }
    return out.Result();
}

}  // namespace

bool IsIconvCodePage(UINT codePage) { return Find(codePage) != nullptr; }

bool IsIconvCodePageAvailable(UINT codePage)
{
    const IconvCodePage* entry = Find(codePage);
    // Both directions must open; each lease is a temporary that is only tested as a boolean.
    return entry != nullptr && IconvLease(codePage, entry->charset, IconvDirection::toWide) &&
           IconvLease(codePage, entry->charset, IconvDirection::fromWide);
}

size_t IconvCodePageMaxBytesPerUnit(UINT codePage)
{
    const IconvCodePage* entry = Find(codePage);
    return entry != nullptr ? entry->maxBytesPerUnit : 0;
}

ConversionResult DecodeIconvCodePage(UINT codePage, const char* src, size_t length, char16_t* dst, size_t capacity)
{
    return Convert(codePage,
                   IconvDirection::toWide,
                   dst,
                   capacity,
                   [&](iconv_t cd, const IconvCodePage& entry, ConversionOutput<char16_t>& out) {
                       // runEnd and inputEnd are both the end of the text, so OnInvalid may look
                       // at everything that is left.
                       return IconvToWide(cd, src, src + length, src + length, OnInvalid, entry.doubleByte, out);
                   });
}

ConversionResult EncodeIconvCodePage(UINT codePage, const char16_t* src, size_t length, char* dst, size_t capacity,
                                     NarrowReplacement& replacement)
{
    return Convert(codePage,
                   IconvDirection::fromWide,
                   dst,
                   capacity,
                   [&](iconv_t cd, const IconvCodePage& /*entry*/, ConversionOutput<char>& out) {
                       // The entry is not needed here: each unencodable character gets
                       // replacement.byte, and replacement.used records that this happened.
                       return IconvFromWide(cd, src, src + length, src + length, replacement, out);
                   });
}

}  // namespace win32
