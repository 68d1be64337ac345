#include "platform/win32/text/Gb18030Codec.h"

#include "platform/win32/text/Gb18030Fixup.h"
#include "platform/win32/types/Types.h"

#include <array>
#include <cstdint>
#include <string>

namespace win32 {

namespace {

constexpr UINT kCodePage = 54936;
constexpr const char* kCharset = "GB18030";
constexpr ptrdiff_t kPiece = ptrdiff_t{16} * 1024;

// glibc rejects some of the table's four-byte codes; they are no invalid input.
InvalidSequence OnInvalid(const unsigned char* p, const unsigned char* end, const void* /*context*/)
{
    size_t n = Gb18030SequenceLength(p, end);
    const Gb18030Pair* pair = Gb18030FixupPairAt(p, n);
    return {n, pair != nullptr ? pair->codePoint : 0xFFFD};
}

// Where the piece that starts at p ends: at the first byte below 0x30 from
// p + kPiece on, or at the end.
const unsigned char* PieceEnd(const unsigned char* p, const unsigned char* end)
{
    if (end - p <= kPiece) {
        return end;
    }
    const unsigned char* q = p + kPiece;
    while (q < end && *q >= 0x30) {
        ++q;
    }
    return q;
}

// Decodes [p, end) with the table's codes taken out of what iconv sees: it
// converts the text between two of them in one piece. *fixed tells whether
// there was any. False when out is too small.
bool DecodeCuttingFixups(iconv_t cd, const unsigned char* p, const unsigned char* end, ConversionOutput<char16_t>& out,
                         bool* fixed)
{
    while (p < end) {
        const Gb18030Pair* pair;
        size_t n;
        const unsigned char* fix = FindGb18030FixupCode(p, end, &pair, &n);
        if (!IconvToWide(cd,
                         reinterpret_cast<const char*>(p),
                         reinterpret_cast<const char*>(fix),
                         reinterpret_cast<const char*>(end),
                         OnInvalid,
                         nullptr,
                         out)) {
            return false;
        }
        if (pair == nullptr) {
            break;
        }
        *fixed = true;
        if (!PutCodePoint(out, pair->codePoint)) {
            return false;
        }
        p = fix + n;
    }
    return true;
}

// Which code points of the first plane have a two-byte code, one bit each:
// decoding every two-byte code once gives them.
const std::array<uint64_t, 1024>& TwoByteCodePoints()
{
    static const std::array<uint64_t, 1024> bits = [] {
        std::array<uint64_t, 1024> b{};
        std::string codes;
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail != 0x7F) {
                    codes.push_back(static_cast<char>(lead));
                    codes.push_back(static_cast<char>(trail));
                }
            }
        }
        std::u16string units(codes.size() / 2, u'\0');
        ConversionResult r = DecodeGb18030(codes.data(), codes.size(), units.data(), units.size());
        for (size_t i = 0; i < r.count; ++i) {
            b[units[i] >> 6] |= uint64_t{1} << (units[i] & 63);
        }
        return b;
    }();
    return bits;
}

// The bytes UTF-16 text encodes to: 1 for ASCII and for an unpaired
// surrogate (the replacement byte), 2 for a code point with a two-byte code,
// 4 for every other code point.
size_t CountGb18030Bytes(const char16_t* p, const char16_t* end, NarrowReplacement& replacement)
{
    const std::array<uint64_t, 1024>& twoByte = TwoByteCodePoints();
    size_t count = 0;
    while (p < end) {
        char16_t u = *p++;
        if (u < 0x80) {
            ++count;
        } else if (u < 0xD800 || u > 0xDFFF) {
            count += (twoByte[u >> 6] >> (u & 63)) & 1 ? 2 : 4;
        } else if (u <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
            ++p;
            count += 4;
        } else {
            ++count;
            replacement.used = true;
        }
    }
    return count;
}

bool PutCode(ConversionOutput<char>& out, uint32_t code)
{
    if (code <= 0xFFFF) {
        const char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code)};
        return out.Put(bytes, 2);
    }
    const char bytes[4] = {static_cast<char>(code >> 24),
                           static_cast<char>(code >> 16),
                           static_cast<char>(code >> 8),
                           static_cast<char>(code)};
    return out.Put(bytes, 4);
}

}  // namespace

bool IsGb18030Available()
{
    return IconvLease(kCodePage, kCharset, IconvDirection::toWide) &&
           IconvLease(kCodePage, kCharset, IconvDirection::fromWide);
}

ConversionResult DecodeGb18030(const char* src, size_t length, char16_t* dst, size_t capacity)
{
    IconvLease cd(kCodePage, kCharset, IconvDirection::toWide);
    if (!cd) {
        return {ConversionStatus::unavailable, 0};
    }
    const auto* p = reinterpret_cast<const unsigned char*>(src);
    const auto* end = p + length;
    if (dst == nullptr) {
        return {ConversionStatus::ok, CountGb18030Units(p, end)};
    }

    // The text goes in pieces of about kPiece bytes, each ending before a byte
    // below 0x30: such a byte is never part of a longer sequence, so every piece
    // holds whole sequences. Each piece goes to iconv at once; the result is
    // right unless it holds one of the table's code points (glibc gives those
    // for the codes it decodes otherwise). Then the piece is done again with
    // the table's codes cut out of what iconv sees; while pieces keep holding
    // such codes, the next ones go that way straight away.
    ConversionOutput<char16_t> out(dst, capacity);
    bool cutFirst = false;
    while (p < end) {
        const unsigned char* pieceEnd = PieceEnd(p, end);
        size_t mark = out.Count();
        if (!cutFirst) {
            if (IconvToWide(cd.get(),
                            reinterpret_cast<const char*>(p),
                            reinterpret_cast<const char*>(pieceEnd),
                            reinterpret_cast<const char*>(pieceEnd),
                            OnInvalid,
                            nullptr,
                            out)) {
                const char16_t* from = dst + mark;
                const char16_t* to = dst + out.Count();
                const Gb18030Pair* pair;
                size_t n;
                if (FindGb18030FixupCodePoint(from, to, &pair, &n) == to) {
                    p = pieceEnd;
                    continue;
                }
            }
            out.Rewind(mark);
            cd.Reset();
        }
        bool fixed = false;
        if (!DecodeCuttingFixups(cd.get(), p, pieceEnd, out, &fixed)) {
            return out.Result();
        }
        cutFirst = fixed;
        p = pieceEnd;
    }
    return out.Result();
}

ConversionResult EncodeGb18030(const char16_t* src, size_t length, char* dst, size_t capacity,
                               NarrowReplacement& replacement)
{
    IconvLease cd(kCodePage, kCharset, IconvDirection::fromWide);
    if (!cd) {
        return {ConversionStatus::unavailable, 0};
    }
    if (dst == nullptr) {
        return {ConversionStatus::ok, CountGb18030Bytes(src, src + length, replacement)};
    }
    ConversionOutput<char> out(dst, capacity);
    const char16_t* p = src;
    const char16_t* end = src + length;
    while (p < end) {
        const Gb18030Pair* pair;
        size_t n;
        const char16_t* fix = FindGb18030FixupCodePoint(p, end, &pair, &n);
        if (!IconvFromWide(cd.get(), p, fix, end, replacement, out)) {
            return out.Result();
        }
        if (pair == nullptr) {
            break;
        }
        if (!PutCode(out, pair->code)) {
            return out.Result();
        }
        p = fix + n;
    }
    return out.Result();
}

}  // namespace win32
