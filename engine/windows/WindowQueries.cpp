/*
 * Wraps Xlib and X-Resource queries so that each returns a plain value or a failure flag: false
 * for properties, an empty list for children, and -1 for a pid. Every buffer the server hands back
 * is freed before returning, whether or not the read was accepted.
 */
#include "engine/windows/WindowQueries.h"

#include <X11/Xatom.h>
#include <X11/extensions/XRes.h>

namespace cef::detail {

bool ReadCardinal(Display* display, Window window, Atom property, long* value)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(
            display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) != Success)
        return false;
    // Format-32 property data arrives as an array of long, so the single item is read as a long.
    bool ok = data != nullptr && format == 32 && count == 1;
    if (ok)
        *value = *reinterpret_cast<long*>(data);
    if (data != nullptr)
        XFree(data);
    return ok;
}

bool ReadText(Display* display, Window window, Atom property, Atom type, size_t maxLength, std::string* text)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Asks for a little more than maxLength bytes, so that an overlong title shows up in count or
    // after. For example, maxLength 10 asks for 4 words, or 16 bytes.
    const long words = static_cast<long>(maxLength / 4 + 2);
    if (XGetWindowProperty(display, window, property, 0, words, False, type, &actual, &format, &count, &after, &data) !=
        Success)
        return false;
    // Accepts only 8-bit text read in full (after is 0) of at most maxLength + 1 bytes; with
    // maxLength 10, 11 bytes still pass.
    bool ok = data != nullptr && format == 8 && after == 0 && count <= maxLength + 1;
    if (ok)
        text->assign(reinterpret_cast<const char*>(data), count);
    if (data != nullptr)
        XFree(data);
    return ok;
}

std::vector<Window> Children(Display* display, Window window)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> list;
    // XQueryTree returns nonzero on success, and children stays null when the window has none.
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
        list.assign(children, children + count);
    if (children != nullptr)
        XFree(children);
    return list;
}

bool HasClientIds(Display* display)
{
    // Client ids (and so the pid of a window's maker) came with version 1.2.
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    return XResQueryExtension(display, &eventBase, &errorBase) != 0 && XResQueryVersion(display, &major, &minor) != 0 &&
           (major > 1 || (major == 1 && minor >= 2));
}

long ClientPid(Display* display, Window window)
{
    XResClientIdSpec spec{};
    spec.client = window;
    spec.mask = XRES_CLIENT_ID_PID_MASK;
    long count = 0;
    XResClientIdValue* values = nullptr;
    long pid = -1;
    if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success && values != nullptr) {
        // When several values come back, the last positive pid wins.
        for (long i = 0; i < count; ++i) {
            const pid_t found = XResGetClientPid(&values[i]);
            if (found > 0)
                pid = found;
        }
    }
    if (values != nullptr)
        XResClientIdsDestroy(count, values);
    return pid;
}

}  // namespace cef::detail
