// The clipboard's atoms and its text conversions.
#include "platform/win32/x11/ClipboardFormats.h"

namespace win32::clipboard::detail {

ClipboardAtoms InternAtoms(Display* display)
{
    // XInternAtoms takes char**, hence the const_casts; the order of names must match the
    // ClipboardAtoms fields built below, and only_if_exists False creates any missing atom.
    char* names[] = {const_cast<char*>("CLIPBOARD"),
                     const_cast<char*>("TARGETS"),
                     const_cast<char*>("UTF8_STRING"),
                     const_cast<char*>("TEXT"),
                     const_cast<char*>("INCR"),
                     const_cast<char*>("L_CLIPBOARD_STAMP"),
                     const_cast<char*>("L_CLIPBOARD_TRANSFER")};
    Atom values[7] = {};
    XInternAtoms(display, names, 7, False, values);
    return ClipboardAtoms{values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
}

std::string Latin1FromUtf8(const std::string& utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size() && c <= 0xC3) {
            out.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
            i += 2;
        } else {
            // Characters outside Latin-1 become '?'; skip the rest of the
            // sequence.
            out.push_back('?');
            ++i;
            // Continuation bytes (10xxxxxx) after the rejected byte are skipped, so a three-byte €
            // yields a single '?'.
            while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80)
                ++i;
        }
    }
    return out;
}

std::string Utf8FromLatin1(const std::string& latin1)
{
    std::string out;
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // Each byte 0x80..0xFF becomes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace win32::clipboard::detail
