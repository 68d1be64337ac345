// What the X server is asked about a window: its properties, its children,
// and the process that made it. Errors are the caller's to trap.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <string>
#include <vector>

namespace cef::detail {

// Whether the server tells which process made a window (X-Resource 1.2).
bool HasClientIds(Display* display);
// The process id of the client that made window, as the server knows it
// (from the connection's credentials, not from anything the client says);
// -1 when unknown.
long ClientPid(Display* display, Window window);

// The window's CARDINAL property; false when it has none.
bool ReadCardinal(Display* display, Window window, Atom property, long* value);
// The property's text when it is exactly as long as expected allows; titles
// longer than that cannot match.
bool ReadText(Display* display, Window window, Atom property, Atom type, size_t maxLength, std::string* text);
// The window's children, bottom first.
std::vector<Window> Children(Display* display, Window window);

}  // namespace cef::detail
