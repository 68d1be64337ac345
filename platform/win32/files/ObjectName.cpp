#include "platform/win32/files/ObjectName.h"

#include <unistd.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/win32/types/LastError.h"

namespace win32 {
namespace {

constexpr std::string_view kPrefix = "lhost-";
constexpr size_t kHashSuffixBytes = 17;  // '~' and 16 hex digits
constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Bytes that would change what the name means as a path, or that the mapping
// itself uses as markers.
bool NeedsEscape(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F || byte == '/' || byte == '%' || byte == '~';
}

// UTF-8 bytes of one code point; a lone surrogate gets the same three-byte form.
size_t EncodeCodePoint(char32_t cp, unsigned char out[4])
{
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

void AppendEscaped(std::string& out, unsigned char byte)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

std::u16string_view StripNamespacePrefix(std::u16string_view name)
{
    for (std::u16string_view prefix : {std::u16string_view(u"Local\\"), std::u16string_view(u"Global\\")}) {
        if (name.starts_with(prefix)) {
            return name.substr(prefix.size());
        }
    }
    return name;
}

}  // namespace

std::optional<std::string> PosixObjectName(LPCWSTR name, ObjectKind kind)
{
    std::u16string_view rest = StripNamespacePrefix(name ? std::u16string_view(name) : std::u16string_view());
    if (rest.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return std::nullopt;
    }
    if (rest.find(u'\\') != std::u16string_view::npos) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }

    std::string result(kPrefix);
    result += std::to_string(::geteuid());
    result += '-';
    result += static_cast<char>(kind);
    result += '-';

    // Lengths of the result after each whole character, for cutting a head
    // that splits neither a UTF-8 sequence nor an escape.
    std::vector<size_t> characterEnds;
    uint64_t hash = kFnvOffsetBasis;
    for (size_t i = 0; i < rest.size(); ++i) {
        char32_t cp = rest[i];
        const bool lone =
            (IsHighSurrogate(cp) && !(i + 1 < rest.size() && IsLowSurrogate(rest[i + 1]))) || IsLowSurrogate(cp);
        if (IsHighSurrogate(cp) && !lone) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (rest[++i] - 0xDC00);
        }
        unsigned char bytes[4];
        const size_t count = EncodeCodePoint(cp, bytes);
        for (size_t k = 0; k < count; ++k) {
            hash = (hash ^ bytes[k]) * kFnvPrime;
            if (lone || NeedsEscape(bytes[k])) {
                AppendEscaped(result, bytes[k]);
            } else {
                result += static_cast<char>(bytes[k]);
            }
        }
        characterEnds.push_back(result.size());
    }
    if (result.size() <= kMaxObjectNameBytes) {
        return result;
    }

    // The fixed part is at most 19 bytes and one character at most 12, so the
    // head always keeps at least one character of the name.
    size_t head = 0;
    for (size_t end : characterEnds) {
        if (end > kMaxObjectNameBytes - kHashSuffixBytes) {
            break;
        }
        head = end;
    }
    result.resize(head);
    static constexpr char kHex[] = "0123456789abcdef";
    result += '~';
    for (int shift = 60; shift >= 0; shift -= 4) {
        result += kHex[(hash >> shift) & 0x0F];
    }
    return result;
}

bool IsPrivateToUser(const struct stat& status)
{
    return status.st_uid == ::geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace win32
