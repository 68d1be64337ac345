/*
 * A null destination selects the counting instantiation of each loop, which stores nothing and
 * reports how many units or bytes writing would produce. Decoding scans ASCII a machine word at a
 * time, takes a short path for well-formed two- and three-byte sequences, and sends everything
 * else through a general path that checks each trail byte against its allowed range. Encoding
 * likewise copies ASCII four units at a time, then writes two, three or four bytes per code point.
 * On outputTooSmall the returned count is 0, although the units before the point of failure have
 * already been stored.
 */
#include "platform/win32/text/Utf8Codec.h"

#include <cstdint>
#include <cstring>

namespace win32 {

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr uint64_t kHighBits8 = 0x8080808080808080ull;  // any byte >= 0x80
constexpr uint64_t kNonAscii4 = 0xFF80FF80FF80FF80ull;  // any of 4 units >= 0x80

// Both loops are written once for the two uses: kWrite stores into [o, oEnd)
// and fails when it is full; otherwise the units are only counted.
template <bool kWrite>
ConversionResult Decode(const uint8_t* s, const uint8_t* e, char16_t* o, char16_t* oEnd)
{
    // Kept so that the written count is the distance o has moved, with no separate counter.
    char16_t* const oBegin = o;
    size_t counted = 0;
    // In counting mode room always succeeds, so the result is the full length the text needs,
    // whatever capacity the caller has.
    auto room = [&](size_t units) {
        if constexpr (kWrite) {
            return static_cast<size_t>(oEnd - o) >= units;
        } else {
            (void)units;
            return true;
        }
    };
    auto put = [&](char16_t unit) {
        if constexpr (kWrite) {
            *o++ = unit;
        } else {
            ++counted;
        }
    };

    // Each pass emits the units of one sequence or one ASCII block; s only moves forward, and
    // every step checks what remains before it reads.
    while (s < e) {
        if (*s < 0x80) {
            // Runs of ASCII, eight bytes at a time.
            while (e - s >= 8) {
                // memcpy reads eight bytes without any alignment demand; the loop runs only while
                // eight remain, so nothing past e is read.
                uint64_t word;
                std::memcpy(&word, s, 8);
                // A non-ASCII byte anywhere in the word, or fewer than eight units of room, drops
                // to the byte-at-a-time path below.
                if ((word & kHighBits8) != 0 || !room(8)) {
                    break;
                }
                if constexpr (kWrite) {
                    for (int i = 0; i < 8; ++i) {
                        o[i] = s[i];
                    }
                    o += 8;
                } else {
                    counted += 8;
                }
                s += 8;
            }
            if (s == e) {
                break;
            }
            // After a block breaks off, *s can still be ASCII (the block stopped for room, or the
            // non-ASCII byte lies later in the word); it is written alone and the next pass tries
            // a block again.
            if (*s < 0x80) {
                if (!room(1)) {
                    return {ConversionStatus::outputTooSmall, 0};
                }
                put(*s++);
                continue;
            }
        }

        // C2..DF with one continuation byte is never overlong, so it needs no further checks; C0
        // and C1 go to the general path.
        uint8_t b0 = *s;
        // The common well-formed two- and three-byte forms take a short way.
        if (b0 >= 0xC2 && b0 <= 0xDF && e - s >= 2 && (s[1] & 0xC0) == 0x80) {
            if (!room(1)) {
                return {ConversionStatus::outputTooSmall, 0};
            }
            put(static_cast<char16_t>(((b0 & 0x1Fu) << 6) | (s[1] & 0x3Fu)));
            s += 2;
            continue;
        }
        // E0 and ED are left out because their first trail byte has a narrower range. For example,
        // E2 82 AC gives (2 << 12) | (2 << 6) | 0x2C = U+20AC.
        if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && e - s >= 3 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
            if (!room(1)) {
                return {ConversionStatus::outputTooSmall, 0};
            }
            put(static_cast<char16_t>(((b0 & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu)));
            s += 3;
            continue;
        }

        // Everything else, ill-formed input included.
        size_t trail;       // trail bytes the lead byte asks for
        uint8_t lo = 0x80;  // range of the first trail byte; later ones are 80-BF
        uint8_t hi = 0xBF;
        uint32_t cp;
        // Bytes 80..C1 and F5..FF can never lead a sequence, so they take no trail bytes and each
        // becomes one U+FFFD.
        if (b0 < 0xC2) {  // NOLINT(bugprone-branch-clone): ranges in byte order
            trail = 0;    // a trail byte or an overlong two-byte lead
            cp = kReplacement;
        } else if (b0 < 0xE0) {
            trail = 1;
            cp = b0 & 0x1F;
        } else if (b0 < 0xF0) {
            trail = 2;
            cp = b0 & 0x0F;
            if (b0 == 0xE0) {
                lo = 0xA0;  // no overlong forms
            } else if (b0 == 0xED) {
                hi = 0x9F;  // no encoded surrogates
            }
        } else if (b0 < 0xF5) {
            trail = 3;
            cp = b0 & 0x07;
            if (b0 == 0xF0) {
                lo = 0x90;
            } else if (b0 == 0xF4) {
                hi = 0x8F;  // nothing above U+10FFFF
            }
        } else {
            trail = 0;
            cp = kReplacement;
        }

        // i counts the bytes consumed, the lead byte included.
        size_t i = 1;
        for (; i <= trail; ++i) {
            if (s + i == e || s[i] < lo || s[i] > hi) {
                break;
            }
            cp = (cp << 6) | (s[i] & 0x3Fu);
            // Only the first trail byte has a narrowed range; after it, every later byte is
            // checked against 80..BF again.
            lo = 0x80;
            hi = 0xBF;
        }
        // E0 80 fails at i = 1 because 80 < A0, so E0 alone becomes U+FFFD and 80 is then decoded
        // as a U+FFFD of its own. F0 9F 98 41 stops at i = 3, giving one U+FFFD and then 'A'.
        if (i <= trail) {
            cp = kReplacement;  // the maximal subpart s[0, i) ends here
        }
        s += i;

        // Values from U+10000 up become a surrogate pair; for U+1F600, 0xF600 gives D800 + 0x3D =
        // D83D and DC00 + 0x200 = DE00. Room is checked for both units, so a pair is never split
        // at a full buffer.
        if (cp >= 0x10000) {
            if (!room(2)) {
                return {ConversionStatus::outputTooSmall, 0};
            }
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (cp >> 10)));
            put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            if (!room(1)) {
                return {ConversionStatus::outputTooSmall, 0};
            }
            put(static_cast<char16_t>(cp));
        }
    }
    return {ConversionStatus::ok, kWrite ? static_cast<size_t>(o - oBegin) : counted};
}

// Here room does the counting as well, so each path asks once for exactly the bytes it is about to
// write.
template <bool kWrite>
ConversionResult Encode(const char16_t* s, const char16_t* e, uint8_t* o, uint8_t* oEnd)
{
    uint8_t* const oBegin = o;
    size_t counted = 0;
    auto room = [&](size_t bytes) {
        if constexpr (kWrite) {
            return static_cast<size_t>(oEnd - o) >= bytes;
        } else {
            counted += bytes;
            return true;
        }
    };

    while (s < e) {
        uint32_t u = *s;
        if (u < 0x80) {
            // Runs of ASCII, four units at a time.
            while (e - s >= 4) {
                uint64_t word;
                // Eight bytes are four char16_t units; the loop runs only while four or more units
                // remain.
                std::memcpy(&word, s, 8);
                // Because of the short-circuit, room(4) is called only for a block that will be
                // written, so counting mode adds 4 only then.
                if ((word & kNonAscii4) != 0 || !room(4)) {
                    break;
                }
                if constexpr (kWrite) {
                    for (int i = 0; i < 4; ++i) {
                        o[i] = static_cast<uint8_t>(s[i]);
                    }
                    o += 4;
                }
                s += 4;
            }
            if (s == e) {
                break;
            }
            u = *s;
            if (u < 0x80) {
                if (!room(1)) {
                    return {ConversionStatus::outputTooSmall, 0};
                }
                if constexpr (kWrite) {
                    *o++ = static_cast<uint8_t>(u);
                }
                ++s;
                continue;
            }
        }

        // For example, U+00E9 gives C0 | 3 = C3 and 80 | 0x29 = A9.
        if (u < 0x800) {
            if (!room(2)) {
                return {ConversionStatus::outputTooSmall, 0};
            }
            if constexpr (kWrite) {
                o[0] = static_cast<uint8_t>(0xC0 | (u >> 6));
                o[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
                o += 2;
            }
            ++s;
            continue;
        }
        // A high surrogate followed by a low one is one code point. A high surrogate at the end of
        // the input, or before anything else, falls through to the replacement below.
        if (u >= 0xD800 && u <= 0xDBFF && e - s >= 2 && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
            uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (s[1] - 0xDC00u);
            if (!room(4)) {
                return {ConversionStatus::outputTooSmall, 0};
            }
            if constexpr (kWrite) {
                o[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
                o[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
                o[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
                o[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
                o += 4;
            }
            s += 2;
            continue;
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            u = kReplacement;  // an unpaired surrogate
        }
        // Everything still here, from U+0800 to U+FFFF and including a replaced surrogate, takes
        // three bytes.
        if (!room(3)) {
            return {ConversionStatus::outputTooSmall, 0};
        }
        if constexpr (kWrite) {
            o[0] = static_cast<uint8_t>(0xE0 | (u >> 12));
            o[1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
            o[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
            o += 3;
        }
        ++s;
    }
    return {ConversionStatus::ok, kWrite ? static_cast<size_t>(o - oBegin) : counted};
}

}  // namespace

ConversionResult DecodeUtf8(const char* src, size_t length, char16_t* dst, size_t capacity)
{
    const auto* s = reinterpret_cast<const uint8_t*>(src);
    // A null dst always counts, whatever capacity holds; otherwise capacity bounds every write.
    if (dst == nullptr) {
        return Decode<false>(s, s + length, nullptr, nullptr);
    }
    return Decode<true>(s, s + length, dst, dst + capacity);
}

ConversionResult EncodeUtf8(const char16_t* src, size_t length, char* dst, size_t capacity)
{
    auto* o = reinterpret_cast<uint8_t*>(dst);
    if (dst == nullptr) {
        return Encode<false>(src, src + length, nullptr, nullptr);
    }
    return Encode<true>(src, src + length, o, o + capacity);
}

}  // namespace win32
