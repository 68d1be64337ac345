// The clipboard service: text on the X11 CLIPBOARD selection, standing for the
// Win32 clipboard calls of the text classes.
//
// Publishing hands the text to an owner thread of this process, which holds
// its own X connection and a hidden window, takes the selection and answers
// requests for TARGETS, UTF8_STRING, TEXT and STRING (Latin-1), large texts
// in INCR chunks. The text lives in this process: it is gone when another
// client takes the selection or the process exits.
//
// Reading asks the selection's owner for UTF8_STRING, then STRING, on a
// connection of the calling thread, and waits a bounded time for each answer
// and each INCR chunk; text this process owns is returned directly.
//
// Without a display (no DISPLAY, or the server refuses) every call fails and
// nothing else happens. Clipboard text is outside input: data only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace win32::clipboard {

// Texts longer than this are refused in both directions.
inline constexpr size_t kMaxTextBytes = size_t{16} << 20;
// Texts above this size travel in INCR chunks of this size (or of the
// server's largest request, when that is smaller).
inline constexpr size_t kIncrThreshold = size_t{256} << 10;
// How long a read waits for the owner's answer, and for each INCR chunk.
inline constexpr int kTimeoutMilliseconds = 2000;

// Makes the UTF-8 text the clipboard's text. False without a display, for a
// text above kMaxTextBytes, or when the server does not confirm the
// ownership.
bool SetText(const std::string& utf8);

// The clipboard's text as UTF-8; nullopt without a display, when nobody owns
// the selection, when the owner has no text, refuses, answers with more than
// kMaxTextBytes or does not answer in time.
std::optional<std::string> GetText();

}  // namespace win32::clipboard
