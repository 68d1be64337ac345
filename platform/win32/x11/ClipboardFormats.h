// The formats the clipboard's text travels in, for the clipboard's own files:
// the atoms that name them and the conversions between UTF-8 and Latin-1
// (STRING).
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace win32::clipboard::detail {

struct ClipboardAtoms {
    Atom clipboard, targets, utf8, text, incr, stamp, transfer;
};

ClipboardAtoms InternAtoms(Display* display);

// Characters outside Latin-1 become '?'.
std::string Latin1FromUtf8(const std::string& utf8);
std::string Utf8FromLatin1(const std::string& latin1);

}  // namespace win32::clipboard::detail
