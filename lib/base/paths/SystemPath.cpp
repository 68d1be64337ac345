/*
 * Converts paths between the library's UTF-16 form and the system's UTF-8 form. ToSystemPath cuts
 * the text at its first NUL, refuses the other platform's forms and unpaired surrogates through
 * Refuse, turns '\' into '/' and encodes. FromSystemPath only decodes. IsReachableSystemName sends
 * a system name through both directions and checks that it comes back unchanged.
 */
#include "lib/base/paths/SystemPath.h"

#include "platform/win32/types/LastError.h"
#include "platform/win32/text/Utf8Codec.h"

#include <cerrno>

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A high surrogate directly followed by a low one is a pair, and the index skips its second unit.
// Any other surrogate unit is unpaired: a high one at the end of the text, or a low one with no
// high one before it. So u"\xD83D\xDE00" passes and u"\xDE00" is refused.
bool HasUnpairedSurrogate(std::u16string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
            ++i;
        else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i]))
            return true;
    }
    return false;
}

// A drive letter, a UNC share or a device path of the other platform.
bool IsForeignForm(std::u16string_view path)
{
    if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == u':')
        return true;
    // At least one of the two leading separators must be '\', so a native path starting with "//"
    // passes while "\\x", "/\x" and "\/x" are refused.
    return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]) && (path[0] == u'\\' || path[1] == u'\\');
}

std::string EncodeUtf8(std::u16string_view text)
{
    std::string result;
    // Three bytes per UTF-16 unit is the worst case: one unit needs at most 3 bytes, and a
    // surrogate pair (2 units) needs 4 of its 6. The buffer is then cut down to the bytes actually
    // written.
    result.resize(text.size() * 3);
    const win32::ConversionResult converted = win32::EncodeUtf8(text.data(), text.size(), result.data(), result.size());
    result.resize(converted.count);
    return result;
}

std::optional<std::string> Refuse(DWORD code, int err)
{
    // Both error channels are set, so a caller that reads either the last error or errno sees the
    // reason.
    SetLastError(code);
    errno = err;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ToSystemPath(std::u16string_view path)
{
    const size_t nul = path.find(u'\0');
    if (nul != std::u16string_view::npos)
        path = path.substr(0, nul);
    if (IsForeignForm(path))
        return Refuse(ERROR_PATH_NOT_FOUND, ENOENT);
    if (HasUnpairedSurrogate(path))
        return Refuse(ERROR_INVALID_NAME, EINVAL);

    std::u16string native(path);
    for (char16_t& c : native) {
        if (c == u'\\')
            c = u'/';
    }
    return EncodeUtf8(native);
}

LStringW FromSystemPath(std::string_view systemPath)
{
    std::u16string result;
    // Valid UTF-8 never decodes to more UTF-16 units than it has bytes (4 bytes give at most 2
    // units), so this size is enough before trimming to the count.
    result.resize(systemPath.size());
    const win32::ConversionResult converted =
        win32::DecodeUtf8(systemPath.data(), systemPath.size(), result.data(), result.size());
    result.resize(converted.count);
    return LStringW(std::move(result));
}

bool IsReachableSystemName(std::string_view name)
{
    // A name holding '\' would come back as a different name through ToSystemPath, which is why it
    // is rejected first. A name with bytes that are not UTF-8 decodes to U+FFFD, whose re-encoding
    // differs from the original bytes.
    return name.find('\\') == std::string_view::npos && EncodeUtf8(FromSystemPath(name)) == name;
}
