// The clipboard's reader, for the clipboard's own files: it asks the
// CLIPBOARD selection's owner for its text (Clipboard.h says how).
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/win32/x11/ClipboardFormats.h"

namespace win32::clipboard::detail {

// Asks the selection's owner for UTF8_STRING, then for STRING when it refuses
// that, over a connection of the read's own for the events; display reads the
// properties. The text as UTF-8, or nullopt when the owner refuses both, its
// answer is not text of the target asked for or above kMaxTextBytes, or it
// does not answer before deadline (or kTimeoutMilliseconds per answer and
// chunk).
std::optional<std::string> ReadFromOwner(Display* display, const ClipboardAtoms& atoms,
                                         std::chrono::steady_clock::time_point deadline);

}  // namespace win32::clipboard::detail
