// The clipboard service over the X11 CLIPBOARD selection: the public calls,
// which hand a text to the owner thread (ClipboardOwner.h) and read through
// the reader (ClipboardReader.h).
#include "platform/win32/x11/Clipboard.h"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>

#include "platform/win32/x11/ClipboardFormats.h"
#include "platform/win32/x11/ClipboardOwner.h"
#include "platform/win32/x11/ClipboardReader.h"
#include "platform/win32/x11/X11Connection.h"

namespace win32::clipboard {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> gReadDeadlineMilliseconds{kReadDeadlineMilliseconds};

}  // namespace

bool SetText(const std::string& utf8)
{
    if (utf8.size() > kMaxTextBytes)
        return false;
    return detail::PublishText(utf8);
}

std::optional<std::string> GetText()
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(gReadDeadlineMilliseconds.load());
    auto connection = x11::Connection::Open();
    if (!connection)
        return std::nullopt;
    Display* display = connection->display();
    const detail::ClipboardAtoms atoms = detail::InternAtoms(display);
    const Window owner = XGetSelectionOwner(display, atoms.clipboard);
    if (owner == None)
        return std::nullopt;
    if (auto own = detail::OwnedText(owner))
        return own;
    return detail::ReadFromOwner(display, atoms, deadline);
}

void SetReadDeadlineForTesting(int milliseconds)
{
    gReadDeadlineMilliseconds.store(milliseconds > 0 ? milliseconds : kReadDeadlineMilliseconds);
}

}  // namespace win32::clipboard
