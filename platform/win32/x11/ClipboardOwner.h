// The clipboard's owner thread, for the clipboard's own files: it holds an X
// connection of its own and a hidden window, takes the CLIPBOARD selection
// for the published text and serves other clients' requests for it, large
// texts in INCR transfers within their caps and deadlines (Clipboard.h).
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>

namespace win32::clipboard::detail {

// Hands the text to the owner thread, starting one when none runs (or the
// last one lost its connection), and waits for it to take the selection.
// False without a display, when memory runs out, or when the server does not
// confirm the ownership in time.
bool PublishText(const std::string& utf8);

// Our copy when window is the owner thread's window and the selection is
// still ours; nullopt otherwise.
std::optional<std::string> OwnedText(Window window);

}  // namespace win32::clipboard::detail
