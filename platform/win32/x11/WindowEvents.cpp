// What each X event on a thread's connection becomes.
#include "platform/win32/x11/WindowLayer.h"

namespace win32::detail {

void HandleXEvent(ThreadState& t, XEvent& event)
{
    x11::Connection* c = t.openConnection();
    // Without an open connection (never opened, or broken) the event is dropped, since the atoms
    // below come from the connection.
    if (c == nullptr)
        return;
    switch (event.type) {
    case ClientMessage: {
        const XClientMessageEvent& message = event.xclient;
        // The layer's own client messages carry their data as 32-bit items; any other format is
        // ignored, as is any unknown message type.
        if (message.format != 32)
            return;
        const x11::Atoms& atoms = c->atoms();
        if (message.message_type == atoms.post) {
            OnPostedClientMessage(t, message);
        } else if (message.message_type == atoms.send) {
            OnSentClientMessage(t, message);
        } else if (message.message_type == atoms.reply) {
            OnReplyClientMessage(t, message);
        }
        return;
    }
    case DestroyNotify:
        OnDestroyNotify(t, event.xdestroywindow);
        return;
    case ConfigureNotify:
        OnConfigureNotify(t, event.xconfigure);
        return;
    case Expose:
        OnExpose(t, event.xexpose);
        return;
    // Every other event type goes to OnInputEvent.
    default:
        OnInputEvent(t, event);
        return;
    }
}

}  // namespace win32::detail
