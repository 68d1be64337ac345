// The clipboard service: text on the X11 CLIPBOARD selection, standing for the
// Win32 clipboard calls of the text classes.
//
// Publishing hands the text to an owner thread of this process, which holds
// its own X connection and a hidden window, takes the selection and answers
// requests for TARGETS, UTF8_STRING, TEXT and STRING (Latin-1), large texts
// in INCR chunks. The text lives in this process: it is gone when another
// client takes the selection or the process exits.
//
// All published text is held once: every INCR transfer in flight reads the
// same copy. Transfers are capped per requesting window and in all (a request
// beyond the cap is refused), and a transfer whose requestor stops taking
// chunks is dropped after kTimeoutMilliseconds, however busy the connection.
// When the owner thread's connection is lost, the next publish starts a new
// owner thread on a new connection.
//
// Reading asks the selection's owner for UTF8_STRING, then STRING, and waits
// a bounded time for each answer and each INCR chunk, and for the whole read.
// Events arrive on a connection of the read's own and are taken one by one;
// what is not the awaited answer is dropped at once, so that other clients
// cannot make a read hold their events. Only a text of the target asked for,
// in 8-bit items, is taken. Text this process owns is returned directly.
//
// Without a display (no DISPLAY, or the server refuses) every call fails and
// nothing else happens. Clipboard text is outside input: data only.
#pragma once

#include <optional>
#include <string>

#include "platform/win32/x11/ClipboardLimits.h"

namespace win32::clipboard {

// The limits and time-outs named here (kMaxTextBytes, kIncrThreshold,
// kTimeoutMilliseconds, kReadDeadlineMilliseconds, kMaxTransfersPerRequestor,
// kMaxTransfers) are in ClipboardLimits.h, which the owner thread and the
// reader share.

// Makes the UTF-8 text the clipboard's text. False without a display, for a
// text above kMaxTextBytes, or when the server does not confirm the
// ownership.
bool SetText(const std::string& utf8);

// The clipboard's text as UTF-8; nullopt without a display, when nobody owns
// the selection, when the owner has no text, refuses, answers with more than
// kMaxTextBytes, answers with anything but text of the target asked for, or
// does not answer in time.
std::optional<std::string> GetText();

// Replaces kReadDeadlineMilliseconds for later reads, so that tests need not
// wait the whole deadline; 0 restores it.
void SetReadDeadlineForTesting(int milliseconds);

}  // namespace win32::clipboard
