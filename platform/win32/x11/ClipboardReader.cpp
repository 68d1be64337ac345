// The clipboard's reader: the conversion requests to the selection's owner,
// its answers and its INCR chunks.
#include "platform/win32/x11/ClipboardReader.h"

#include <X11/Xatom.h>
#include <xcb/xcb.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/win32/x11/ClipboardLimits.h"

namespace win32::clipboard::detail {
namespace {

using Clock = std::chrono::steady_clock;

struct FreeEvent {
    void operator()(xcb_generic_event_t* event) const { std::free(event); }
};
using EventPointer = std::unique_ptr<xcb_generic_event_t, FreeEvent>;

// The connection on which a read hears the owner: it makes the window that
// receives the answer and the chunk events, and never waits for a reply once
// the window exists. It is plain XCB, which reads at most one buffer off the
// socket when its queue is empty, so whatever others send is looked at and
// dropped one event at a time instead of piling up. The properties are read
// on a second connection.
class EventConnection {
public:
    static std::unique_ptr<EventConnection> Open()
    {
        // As x11::Connection::Open: a busy server refuses some connections.
        constexpr int kAttempts = 4;
        for (int attempt = 1;; ++attempt) {
            int screenNumber = 0;
            xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
            if (!xcb_connection_has_error(connection)) {
                auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
                for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
                    xcb_screen_next(&screens);
                if (screens.rem > 0)
                    return std::unique_ptr<EventConnection>(new EventConnection(connection, screens.data->root));
            }
            xcb_disconnect(connection);
            if (attempt == kAttempts)
                return nullptr;
            timespec pause{0, 20'000'000L * attempt};
            nanosleep(&pause, nullptr);
        }
    }

    ~EventConnection() { xcb_disconnect(m_connection); }
    EventConnection(const EventConnection&) = delete;
    EventConnection& operator=(const EventConnection&) = delete;

    Window window() const { return m_window; }

    // Asks the selection's owner to convert it to target into our property.
    void Request(Atom selection, Atom target, Atom property)
    {
        xcb_delete_property(m_connection, m_window, static_cast<xcb_atom_t>(property));
        xcb_convert_selection(m_connection,
                              m_window,
                              static_cast<xcb_atom_t>(selection),
                              static_cast<xcb_atom_t>(target),
                              static_cast<xcb_atom_t>(property),
                              XCB_CURRENT_TIME);
        xcb_flush(m_connection);
    }

    // The first event for which matches holds; every other event is dropped.
    // Null at deadline or when the connection fails.
    template <class Matches>
    EventPointer Await(const Matches& matches, Clock::time_point deadline)
    {
        for (;;) {
            // The clock first: an owner that answers at once must not keep a
            // read beyond its deadline either.
            if (Clock::now() >= deadline)
                return nullptr;
            while (EventPointer event{xcb_poll_for_event(m_connection)}) {
                if (matches(*event))
                    return event;
                if (Clock::now() >= deadline)
                    return nullptr;
            }
            if (xcb_connection_has_error(m_connection))
                return nullptr;
            const auto now = Clock::now();
            if (now >= deadline)
                return nullptr;
            // Rounded up, so that the wait never ends before the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(std::min<long long>(left, 100)));
        }
    }

private:
    EventConnection(xcb_connection_t* connection, xcb_window_t root)
        : m_connection(connection), m_window(xcb_generate_id(connection))
    {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection,
                          0,
                          m_window,
                          root,
                          -1,
                          -1,
                          1,
                          1,
                          0,
                          XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT,
                          XCB_CW_EVENT_MASK,
                          &mask);
        xcb_flush(m_connection);
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_window;
};

struct Property {
    Atom type = None;
    int format = 0;
    std::string data;
    bool tooLarge = false;
};

// Reads and deletes the property; refuses one above the text bound.
std::optional<Property> TakeProperty(Display* display, Window window, Atom property, size_t limit)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The size first, without data.
    if (XGetWindowProperty(
            display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after, &data) != Success)
        return std::nullopt;
    if (data)
        XFree(data);
    Property result;
    result.type = type;
    result.format = format;
    if (after > limit) {
        XDeleteProperty(display, window, property);
        result.tooLarge = true;
        return result;
    }
    data = nullptr;
    if (XGetWindowProperty(display,
                           window,
                           property,
                           0,
                           static_cast<long>((after + 3) / 4),
                           True,
                           AnyPropertyType,
                           &type,
                           &format,
                           &count,
                           &after,
                           &data) != Success)
        return std::nullopt;
    if (data) {
        // count is in items of the format's size; 32-bit items are longs.
        const size_t itemSize = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
        result.data.assign(reinterpret_cast<const char*>(data), count * itemSize);
        XFree(data);
    }
    result.type = type;
    result.format = format;
    return result;
}

// One read: the connection for properties, the one for events, and the
// deadline of the whole read.
struct Read {
    Display* display;
    EventConnection& events;
    const ClipboardAtoms& atoms;
    Clock::time_point deadline;

    // The wait for one answer or chunk, within the whole read's deadline.
    Clock::time_point StepDeadline() const
    {
        return std::min(deadline, Clock::now() + std::chrono::milliseconds(kTimeoutMilliseconds));
    }
};

// Text of the target asked for, in 8-bit items; anything else is no text.
bool IsText(const Property& property, Atom target) { return property.type == target && property.format == 8; }

// Asks the owner for target and collects the answer; nullopt for a refusal
// (*refused set), a time-out, an answer that is not text of that target or a
// text above the bound.
std::optional<std::string> Convert(const Read& read, Atom target, bool* refused)
{
    *refused = false;
    const Window window = read.events.window();
    const Atom property = read.atoms.transfer;
    read.events.Request(read.atoms.clipboard, target, property);
    const auto notice = read.events.Await(
        [&](const xcb_generic_event_t& event) {
            if ((event.response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            xcb_selection_notify_event_t answer;
            std::memcpy(&answer, &event, sizeof answer);
            return answer.requestor == window && answer.selection == read.atoms.clipboard && answer.target == target &&
                   (answer.property == property || answer.property == XCB_NONE);
        },
        read.StepDeadline());
    if (!notice)
        return std::nullopt;
    xcb_selection_notify_event_t answer;
    std::memcpy(&answer, notice.get(), sizeof answer);
    if (answer.property == XCB_NONE) {
        *refused = true;
        return std::nullopt;
    }
    // Property events of the answer came before its notice and were dropped
    // with it; every new value from here on is an INCR chunk.
    auto first = TakeProperty(read.display, window, property, kMaxTextBytes);
    if (!first || first->tooLarge)
        return std::nullopt;
    if (first->type != read.atoms.incr) {
        if (!IsText(*first, target))
            return std::nullopt;
        return target == XA_STRING ? Utf8FromLatin1(first->data) : first->data;
    }

    // INCR: the announced size (a lower bound; some owners leave it out)
    // first, then chunks until an empty one.
    if (first->format != 32)
        return std::nullopt;
    if (first->data.size() >= sizeof(long)) {
        long announced = 0;
        std::memcpy(&announced, first->data.data(), sizeof announced);
        if (announced < 0 || static_cast<unsigned long>(announced) > kMaxTextBytes)
            return std::nullopt;
    }
    const auto isChunk = [&](const xcb_generic_event_t& event) {
        // Only the server's own events: a sent one has the high bit set.
        if (event.response_type != XCB_PROPERTY_NOTIFY)
            return false;
        xcb_property_notify_event_t change;
        std::memcpy(&change, &event, sizeof change);
        return change.window == window && change.atom == property && change.state == XCB_PROPERTY_NEW_VALUE;
    };
    std::string text;
    for (;;) {
        if (!read.events.Await(isChunk, read.StepDeadline()))
            return std::nullopt;
        auto chunk = TakeProperty(read.display, window, property, kMaxTextBytes - text.size());
        if (!chunk || chunk->tooLarge || chunk->type == None)
            return std::nullopt;
        if (chunk->data.empty())
            break;
        if (!IsText(*chunk, target))
            return std::nullopt;
        text += chunk->data;
    }
    return target == XA_STRING ? Utf8FromLatin1(text) : text;
}

}  // namespace

std::optional<std::string> ReadFromOwner(Display* display, const ClipboardAtoms& atoms, Clock::time_point deadline)
{
    auto events = EventConnection::Open();
    if (!events)
        return std::nullopt;
    const Read read{display, *events, atoms, deadline};
    // UTF8_STRING first; STRING only when the owner refuses it.
    bool refused = false;
    auto text = Convert(read, atoms.utf8, &refused);
    if (!text && refused)
        text = Convert(read, XA_STRING, &refused);
    return text;
}

}  // namespace win32::clipboard::detail
