/*
 * Holds the 50 pairs in two orders, one sorted by code point and one by code, and uses them to say
 * how long a GB18030 sequence is, how many UTF-16 units a text decodes to, and where the first
 * code or code point of the table sits in a text. The byte functions walk sequence by sequence
 * with SequenceLength and jump over ASCII runs eight bytes at a time. The two Find scanners check
 * a 256-entry flag table before any binary search, so most sequences and units cost one lookup.
 * The only shared state is the set of constant tables.
 */
#include "platform/win32/text/Gb18030Fixup.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace win32 {

namespace {

// Code page 54936's mapping of the code points glibc converts otherwise.
constexpr std::array<Gb18030Pair, 50> kByCodePoint = {{
    {0x1E3F, 0x8135F437},  {0x9FB4, 0x82359037},  {0x9FB5, 0x82359038},  {0x9FB6, 0x82359039},  {0x9FB7, 0x82359130},
    {0x9FB8, 0x82359131},  {0x9FB9, 0x82359132},  {0x9FBA, 0x82359133},  {0x9FBB, 0x82359134},  {0xE78D, 0xA6D9},
    {0xE78E, 0xA6DA},      {0xE78F, 0xA6DB},      {0xE790, 0xA6DC},      {0xE791, 0xA6DD},      {0xE792, 0xA6DE},
    {0xE793, 0xA6DF},      {0xE794, 0xA6EC},      {0xE795, 0xA6ED},      {0xE796, 0xA6F3},      {0xE7C7, 0xA8BC},
    {0xE816, 0xFE51},      {0xE817, 0xFE52},      {0xE818, 0xFE53},      {0xE81E, 0xFE59},      {0xE826, 0xFE61},
    {0xE82B, 0xFE66},      {0xE82C, 0xFE67},      {0xE831, 0xFE6C},      {0xE832, 0xFE6D},      {0xE83B, 0xFE76},
    {0xE843, 0xFE7E},      {0xE854, 0xFE90},      {0xE855, 0xFE91},      {0xE864, 0xFEA0},      {0xFE10, 0x84318236},
    {0xFE11, 0x84318237},  {0xFE12, 0x84318238},  {0xFE13, 0x84318239},  {0xFE14, 0x84318330},  {0xFE15, 0x84318331},
    {0xFE16, 0x84318332},  {0xFE17, 0x84318333},  {0xFE18, 0x84318334},  {0xFE19, 0x84318335},  {0x20087, 0x95329031},
    {0x20089, 0x95329033}, {0x200CC, 0x95329730}, {0x215D7, 0x9536B937}, {0x2298F, 0x9630BA35}, {0x241FE, 0x9635B630},
}};

// Built at compile time from kByCodePoint, so both arrays hold the same 50 pairs; FindCode's
// lower_bound needs this order by code.
constexpr auto kByCode = [] {
    auto pairs = kByCodePoint;
    std::sort(pairs.begin(), pairs.end(), [](const Gb18030Pair& a, const Gb18030Pair& b) { return a.code < b.code; });
    return pairs;
}();

// FindCodePoint's lower_bound relies on this order, so the build fails if a pair is added out of
// place.
static_assert(std::is_sorted(kByCodePoint.begin(), kByCodePoint.end(),
                             [](const Gb18030Pair& a, const Gb18030Pair& b) { return a.codePoint < b.codePoint; }));

// Bits of kLeadFlags; one lead byte may carry both.
constexpr unsigned char kTwoByteLead = 1;
constexpr unsigned char kFourByteLead = 2;

// For each first byte: whether a two-byte or four-byte code of the table starts with it.
constexpr auto kLeadFlags = [] {
    std::array<unsigned char, 256> flags{};
    for (const Gb18030Pair& pair : kByCodePoint) {
        // A code up to 0xFFFF is two bytes with the lead in its high byte: 0xA6D9 marks 0xA6 as a
        // two-byte lead, and 0x8135F437 marks 0x81 as a four-byte lead.
        if (pair.code <= 0xFFFF) {
            flags[pair.code >> 8] |= kTwoByteLead;
        } else {
            flags[pair.code >> 24] |= kFourByteLead;
        }
    }
    return flags;
}();

// For each high byte of a UTF-16 unit: whether a code point of the table
// (or the high surrogate of one) has it.
constexpr auto kUnitFlags = [] {
    std::array<bool, 256> flags{};
    for (const Gb18030Pair& pair : kByCodePoint) {
        // A supplementary code point is found through its high surrogate: U+20087 gives 0xD800 +
        // (0x10087 >> 10) = 0xD840, so flag 0xD8 is set.
        char32_t first = pair.codePoint < 0x10000 ? pair.codePoint : 0xD800 + ((pair.codePoint - 0x10000) >> 10);
        flags[first >> 8] = true;
    }
    return flags;
}();

bool InRange(unsigned char b, unsigned char first, unsigned char last) { return b >= first && b <= last; }

bool IsDigit(unsigned char b) { return InRange(b, 0x30, 0x39); }

const Gb18030Pair* FindCode(uint32_t code)
{
    auto it = std::lower_bound(kByCode.begin(), kByCode.end(), code, [](const Gb18030Pair& pair, uint32_t value) {
        return pair.code < value;
    });
    return it != kByCode.end() && it->code == code ? &*it : nullptr;
}

const Gb18030Pair* FindCodePoint(char32_t codePoint)
{
    auto it = std::lower_bound(kByCodePoint.begin(),
                               kByCodePoint.end(),
                               codePoint,
                               [](const Gb18030Pair& pair, char32_t value) { return pair.codePoint < value; });
    return it != kByCodePoint.end() && it->codePoint == codePoint ? &*it : nullptr;
}

inline size_t SequenceLength(const unsigned char* p, const unsigned char* end)
{
    unsigned b0 = p[0];
    // The unsigned subtraction wraps bytes below 0x81 to large values, so this one comparison
    // rejects ASCII and 0x80 as well as 0xFF.
    if (b0 - 0x81u > 0xFEu - 0x81u || end - p < 2) {
        return 1;  // ASCII, 80, FF, or a lead byte at the end
    }
    unsigned b1 = p[1];
    if (b1 - 0x40u <= 0xFEu - 0x40u && b1 != 0x7F) {
        return 2;
    }
    // Neither a trail byte nor a digit: only the lead is consumed, and the next byte is read again
    // as a sequence of its own.
    if (!IsDigit(static_cast<unsigned char>(b1))) {
        return 1;
    }
    // A lead and a digit without a valid third byte make a broken start of length 2; for example
    // 81 30 41 gives 2.
    if (end - p < 3 || !InRange(p[2], 0x81, 0xFE)) {
        return 2;
    }
    // Length 4 means all four bytes passed their range checks, which the index arithmetic in
    // CountGb18030Units relies on.
    return end - p >= 4 && IsDigit(p[3]) ? 4 : 3;
}

// The end of the run of ASCII bytes at p, eight bytes at a time.
const unsigned char* SkipAscii(const unsigned char* p, const unsigned char* end)
{
    // memcpy reads the eight bytes without needing alignment; any set high bit ends the fast path,
    // and the byte loop then finds the exact stop.
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if ((word & 0x8080808080808080ull) != 0) {
            break;
        }
        p += 8;
    }
    while (p < end && *p < 0x80) {
        ++p;
    }
    return p;
}

}  // namespace

size_t Gb18030SequenceLength(const unsigned char* p, const unsigned char* end) { return SequenceLength(p, end); }

const Gb18030Pair* Gb18030FixupPairAt(const unsigned char* p, size_t length)
{
    // Packs the bytes with the first byte highest, the same form as Gb18030Pair::code.
    if (length == 2) {
        return FindCode((uint32_t{p[0]} << 8) | p[1]);
    }
    if (length == 4) {
        return FindCode((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
    }
    return nullptr;
}

size_t CountGb18030Units(const unsigned char* p, const unsigned char* end)
{
    size_t count = 0;
    while (p < end) {
        if (*p < 0x80) {
            const unsigned char* start = p;
            p = SkipAscii(p, end);
            count += static_cast<size_t>(p - start);
            continue;
        }
        size_t n = SequenceLength(p, end);
        ++count;
        // Four-byte codes from lead 0x90 on are numbered in order: 90 30 81 30 is index 0, and E3
        // 32 9A 35 is (83 × 10 + 2) × 1260 + 25 × 10 + 5 = 0xFFFFF, the last supplementary code
        // point. Higher indexes hold no character and become one U+FFFD. Codes with leads 81-8F
        // stay one unit.
        if (n == 4 && p[0] >= 0x90) {
            uint32_t index =
                ((uint32_t{p[0]} - 0x90) * 10 + (p[1] - 0x30u)) * 1260 + (p[2] - 0x81u) * 10 + (p[3] - 0x30u);
            if (index < 0x100000) {
                ++count;  // a surrogate pair
            }
        }
        p += n;
    }
    return count;
}

const unsigned char* FindGb18030FixupCode(const unsigned char* p, const unsigned char* end, const Gb18030Pair** pair,
                                          size_t* length)
{
    while (p < end) {
        if (*p < 0x80) {
            p = SkipAscii(p, end);
            continue;
        }
        size_t n = SequenceLength(p, end);
        // The flag and the length must both match before the binary search runs, so a lead that
        // starts no code of the table costs one lookup.
        unsigned char flags = kLeadFlags[*p];
        if ((n == 2 && (flags & kTwoByteLead) != 0) || (n == 4 && (flags & kFourByteLead) != 0)) {
            if (const Gb18030Pair* found = Gb18030FixupPairAt(p, n)) {
                *pair = found;
                *length = n;
                return p;
            }
        }
        // Stepping over whole sequences keeps the scan aligned, so a trail byte is never read as a
        // lead.
        p += n;
    }
    *pair = nullptr;
    *length = 0;
    return end;
}

const char16_t* FindGb18030FixupCodePoint(const char16_t* p, const char16_t* end, const Gb18030Pair** pair,
                                          size_t* units)
{
    constexpr ptrdiff_t kBlock = 16;
    while (p < end) {
        // Blocks without a unit whose high byte the table has, without branching per unit.
        while (end - p >= kBlock) {
            bool any = false;
            for (ptrdiff_t i = 0; i < kBlock; ++i) {
                any |= kUnitFlags[p[i] >> 8];
            }
            if (any) {
                break;
            }
            p += kBlock;
        }
        // Only this block, or the short tail, is walked unit by unit; after it the block scan
        // resumes.
        const char16_t* blockEnd = end - p >= kBlock ? p + kBlock : end;
        for (; p < blockEnd; ++p) {
            char16_t u = *p;
            if (!kUnitFlags[u >> 8]) {
                continue;
            }
            char32_t codePoint = u;
            size_t n = 1;
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (end - p < 2 || p[1] < 0xDC00 || p[1] > 0xDFFF) {
                    continue;  // unpaired: iconv's run replaces it
                }
                // For example, D840 DC87 gives 0x10000 + (0x40 << 10) + 0x87 = 0x20087.
                codePoint = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (p[1] - 0xDC00u);
                n = 2;
            }
            if (const Gb18030Pair* found = FindCodePoint(codePoint)) {
                *pair = found;
                *units = n;
                return p;
            }
            // Together with the loop's ++p, this steps past the low surrogate of a pair not in the
            // table; p may end one past blockEnd but never past end.
            p += n - 1;
        }
    }
    *pair = nullptr;
    *units = 0;
    return end;
}

}  // namespace win32
