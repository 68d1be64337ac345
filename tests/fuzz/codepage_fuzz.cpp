// The code-page codecs behind MultiByteToWideChar and WideCharToMultiByte:
// UTF-8, GB18030 (code page 54936) and the iconv pages, both directions.
// Byte 0 picks the code page; the rest is decoded as bytes, and encoded as
// UTF-16LE units.
//
// Beyond not failing: the size query gives exactly what the conversion
// writes, within the bound of MaxWideCharCount / MaxMultiByteCount, into a
// destination of exactly that size, and one unit less is refused with
// ERROR_INSUFFICIENT_BUFFER. By design of the codecs: decoded text encodes
// and decodes back to itself, and that encoding again to the same bytes,
// whenever no default character was needed (UTF-8 and GB18030 never need
// one for decoded text); valid UTF-8 decodes and encodes back to its bytes;
// UTF-16 goes through UTF-8 and GB18030 whole, each unpaired surrogate
// becoming U+FFFD through UTF-8 (and '?' through GB18030, with the default
// reported).
#include "platform/win32/text/CodePage.h"
#include "platform/win32/types/LastError.h"
#include "tests/fuzz/fuzz_support.h"

#include <memory>
#include <string>

namespace {

constexpr UINT kCodePages[] = {CP_UTF8, CP_GB18030, CP_ACP, 936,   950,   932,   949,   1250,  1251,  1252,
                               1253,    1254,       1255,   1256,  1257,  1258,  28591, 28592, 28593, 28594,
                               28595,   28596,      28597,  28598, 28599, 28603, 28605, 20127};

std::u16string Decode(UINT codePage, const std::string& bytes)
{
    if (bytes.empty())
        return {};
    const int length = static_cast<int>(bytes.size());
    const int needed = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    FUZZ_CHECK(needed > 0);
    FUZZ_CHECK(static_cast<size_t>(needed) <= win32::MaxWideCharCount(codePage, bytes.size()));
    if (needed > 1) {
        std::unique_ptr<char16_t[]> small(new char16_t[static_cast<size_t>(needed - 1)]);
        FUZZ_CHECK(MultiByteToWideChar(codePage, 0, bytes.data(), length, small.get(), needed - 1) == 0);
        FUZZ_CHECK(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    }
    std::unique_ptr<char16_t[]> out(new char16_t[static_cast<size_t>(needed)]);
    FUZZ_CHECK(MultiByteToWideChar(codePage, 0, bytes.data(), length, out.get(), needed) == needed);
    return std::u16string(out.get(), static_cast<size_t>(needed));
}

std::string Encode(UINT codePage, const std::u16string& units, bool& usedDefault)
{
    usedDefault = false;
    if (units.empty())
        return {};
    const int length = static_cast<int>(units.size());
    // UTF-8 takes no default character and so reports none.
    BOOL usedFlag = FALSE;
    BOOL* used = codePage == CP_UTF8 ? nullptr : &usedFlag;
    const int needed = WideCharToMultiByte(codePage, 0, units.data(), length, nullptr, 0, nullptr, used);
    FUZZ_CHECK(needed > 0);
    FUZZ_CHECK(static_cast<size_t>(needed) <= win32::MaxMultiByteCount(codePage, units.size()));
    if (needed > 1) {
        std::unique_ptr<char[]> small(new char[static_cast<size_t>(needed - 1)]);
        FUZZ_CHECK(WideCharToMultiByte(codePage, 0, units.data(), length, small.get(), needed - 1, nullptr, nullptr) ==
                   0);
        FUZZ_CHECK(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    }
    usedFlag = FALSE;
    std::unique_ptr<char[]> out(new char[static_cast<size_t>(needed)]);
    FUZZ_CHECK(WideCharToMultiByte(codePage, 0, units.data(), length, out.get(), needed, nullptr, used) == needed);
    usedDefault = usedFlag != FALSE;
    return std::string(out.get(), static_cast<size_t>(needed));
}

// Whether the bytes are well-formed UTF-8 (shortest forms, no surrogates,
// nothing above U+10FFFF).
bool IsUtf8(const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        size_t n;
        char32_t cp;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            n = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + n >= bytes.size())
            return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// The units with each unpaired surrogate replaced by the replacement.
std::u16string Paired(const std::u16string& units, char16_t replacement)
{
    std::u16string out;
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            out.push_back(u);
            out.push_back(units[++i]);
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back(replacement);
        } else {
            out.push_back(u);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Reader in(data, size);
    const UINT codePage = kCodePages[in.Byte() % std::size(kCodePages)];
    if (!win32::IsCodePageSupported(codePage))
        return 0;
    const std::string bytes = in.Rest();

    const std::u16string decoded = Decode(codePage, bytes);
    bool usedDefault = false;
    const std::string encoded = Encode(codePage, decoded, usedDefault);
    if (codePage == CP_UTF8 || codePage == CP_GB18030)
        FUZZ_CHECK(!usedDefault);
    if (!usedDefault) {
        FUZZ_CHECK(Decode(codePage, encoded) == decoded);
        bool again = false;
        FUZZ_CHECK(Encode(codePage, Decode(codePage, encoded), again) == encoded);
    }
    if (codePage == CP_UTF8 && IsUtf8(bytes))
        FUZZ_CHECK(encoded == bytes);

    const std::u16string units = fuzzsupport::Utf16Units(bytes);
    const std::string utf8 = Encode(CP_UTF8, units, usedDefault);
    FUZZ_CHECK(IsUtf8(utf8));
    FUZZ_CHECK(Decode(CP_UTF8, utf8) == Paired(units, u'\xFFFD'));
    bool gbDefault = false;
    const std::string gb = Encode(CP_GB18030, units, gbDefault);
    FUZZ_CHECK(gbDefault == (Paired(units, u'?') != units));
    FUZZ_CHECK(Decode(CP_GB18030, gb) == Paired(units, u'?'));
    if (codePage != CP_UTF8 && codePage != CP_GB18030)
        (void)Encode(codePage, units, usedDefault);
    return 0;
}
