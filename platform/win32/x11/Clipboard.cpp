// The clipboard service over the X11 CLIPBOARD selection: the owner thread
// that publishes this process's text, and the reader.
#include "platform/win32/x11/Clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/win32/x11/X11Connection.h"
#include "platform/win32/x11/XErrorTrap.h"

namespace win32::clipboard {
namespace {

using Clock = std::chrono::steady_clock;

struct ClipboardAtoms {
    Atom clipboard, targets, utf8, text, incr, stamp, transfer;
};

ClipboardAtoms InternAtoms(Display* display) {
    char* names[] = {const_cast<char*>("CLIPBOARD"), const_cast<char*>("TARGETS"), const_cast<char*>("UTF8_STRING"),
                     const_cast<char*>("TEXT"), const_cast<char*>("INCR"), const_cast<char*>("L_CLIPBOARD_STAMP"),
                     const_cast<char*>("L_CLIPBOARD_TRANSFER")};
    Atom values[7] = {};
    XInternAtoms(display, names, 7, False, values);
    return ClipboardAtoms{values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
}

// The largest property a single request can carry here, in bytes.
size_t ChunkSize(Display* display) {
    long units = XExtendedMaxRequestSize(display);
    if (units == 0) units = XMaxRequestSize(display);
    const size_t bytes = static_cast<size_t>(units) * 4;
    return std::min(kIncrThreshold, bytes > 1024 ? bytes - 1024 : bytes);
}

std::string Latin1FromUtf8(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size() && c <= 0xC3) {
            out.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
            i += 2;
        } else {
            // Characters outside Latin-1 become '?'; skip the rest of the
            // sequence.
            out.push_back('?');
            ++i;
            while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

std::string Utf8FromLatin1(const std::string& latin1) {
    std::string out;
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// ---- The owner thread ------------------------------------------------------------

// Events the owner thread handles before it looks at the clock and at a
// publish request again.
constexpr int kEventBatch = 256;

// How long a publishing caller waits for the owner thread: the time-stamp
// wait of the thread, and its answers in progress.
constexpr auto kPublishWait = std::chrono::milliseconds(3 * kTimeoutMilliseconds);

using SharedText = std::shared_ptr<const std::string>;

class Owner {
public:
    static Owner& Instance() {
        static Owner owner;
        return owner;
    }

    ~Owner() {
        std::thread thread;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            WakeLocked();
            thread = std::move(m_thread);
        }
        if (thread.joinable()) thread.join();
        CloseWakeLocked();
    }

    bool Publish(const std::string& utf8) {
        SharedText text;
        try {
            text = std::make_shared<const std::string>(utf8);
        } catch (const std::bad_alloc&) {
            return false;
        }
        std::unique_lock lock(m_mutex);
        // A thread whose connection was lost ends without taking the request;
        // the next one takes it.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!StartLocked(lock)) return false;
            const uint64_t id = ++m_requested;
            m_request = text;
            WakeLocked();
            if (!m_changed.wait_for(lock, kPublishWait, [&] { return m_done >= id || !m_running; })) return false;
            if (m_done >= id) return m_result;
        }
        return false;
    }

    // Our copy when window is the owner window and the selection is still
    // ours.
    std::optional<std::string> CopyIfOwner(Window window) {
        std::lock_guard lock(m_mutex);
        if (!m_running || !m_owned || !m_text || window != m_window) return std::nullopt;
        return *m_text;
    }

private:
    struct Transfer {
        Atom type;
        SharedText data;
        size_t offset = 0;
        Clock::time_point deadline;
    };
    using TransferKey = std::pair<Window, Atom>;

    Owner() = default;

    void WakeLocked() {
        if (m_wake[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] ssize_t ignored = write(m_wake[1], &byte, 1);
        }
    }

    void CloseWakeLocked() {
        for (int& fd : m_wake) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }

    // Makes sure the thread runs: starts it, or starts a new one after the
    // last one ended (its connection was lost). Callers that come while a
    // start is in progress wait for its outcome.
    bool StartLocked(std::unique_lock<std::mutex>& lock) {
        m_changed.wait(lock, [&] { return !m_starting; });
        if (m_running) return true;
        if (m_stopping) return false;
        m_starting = true;
        std::thread ended = std::move(m_thread);
        lock.unlock();
        // A thread that ended has set m_running false as its last step.
        if (ended.joinable()) ended.join();
        lock.lock();
        CloseWakeLocked();
        m_started = false;
        bool launched = pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) == 0;
        if (launched) {
            try {
                m_thread = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                launched = false;
            }
        }
        if (launched) m_changed.wait(lock, [&] { return m_started; });
        if (launched && !m_running) {
            // Without a display the thread ends at once; a later call tries
            // again.
            std::thread failed = std::move(m_thread);
            lock.unlock();
            failed.join();
            lock.lock();
        }
        m_starting = false;
        m_changed.notify_all();
        return m_running;
    }

    void Run() {
        // Nothing thrown here may end the process: the thread ends and the
        // next publish starts another.
        try {
            Serve();
        } catch (...) {
        }
        m_transfers.clear();
        {
            std::lock_guard lock(m_mutex);
            m_running = false;
            m_started = true;
            m_owned = false;
            m_text.reset();
            m_latin1.reset();
        }
        m_changed.notify_all();
    }

    void Serve() {
        auto connection = x11::Connection::Open();
        Display* display = connection ? connection->display() : nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (display) {
                m_atoms = InternAtoms(display);
                XSetWindowAttributes attributes{};
                attributes.event_mask = PropertyChangeMask;
                m_window = XCreateWindow(display, connection->root(), -1, -1, 1, 1, 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWEventMask, &attributes);
                m_chunk = ChunkSize(display);
                XFlush(display);
                m_running = true;
            }
            m_started = true;
        }
        m_changed.notify_all();
        if (!display) return;

        for (;;) {
            // Events first: a lost connection shows here, before a request
            // is tried on it.
            for (int handled = 0; handled < kEventBatch && XPending(display) > 0; ++handled) {
                XEvent event;
                XNextEvent(display, &event);
                try {
                    Handle(display, event);
                } catch (const std::exception&) {
                    // Out of memory for one request: that request goes
                    // unanswered, the others are served.
                }
            }
            if (connection->broken()) break;
            DropStaleTransfers(display);

            SharedText request;
            uint64_t id = 0;
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping) break;
                if (m_requested > m_done) {
                    request = m_request;
                    id = m_requested;
                }
            }
            if (id != 0) {
                const bool owned = TakeSelection(*connection, request);
                if (connection->broken()) break;
                {
                    std::lock_guard lock(m_mutex);
                    m_done = id;
                    m_result = owned;
                }
                m_changed.notify_all();
                continue;
            }
            if (XEventsQueued(display, QueuedAlready) > 0) continue;
            pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            poll(fds, 2, PollTimeout());
            char buffer[64];
            while (read(m_wake[0], buffer, sizeof buffer) > 0) {
            }
        }
    }

    // Milliseconds until the first transfer goes stale; -1 for none.
    int PollTimeout() const {
        if (m_transfers.empty()) return -1;
        auto first = Clock::time_point::max();
        for (const auto& entry : m_transfers) first = std::min(first, entry.second.deadline);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, kTimeoutMilliseconds));
    }

    static Bool IsStamp(Display*, XEvent* event, XPointer arg) {
        const auto* owner = reinterpret_cast<const Owner*>(arg);
        return event->type == PropertyNotify && event->xproperty.window == owner->m_window &&
               event->xproperty.atom == owner->m_atoms.stamp;
    }

    // Takes the selection with a server time stamp (from a zero-length
    // append to a property of our window) and confirms it.
    bool TakeSelection(x11::Connection& connection, const SharedText& text) {
        Display* display = connection.display();
        XChangeProperty(display, m_window, m_atoms.stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        if (!WaitForEvent(connection, &event, &Owner::IsStamp, reinterpret_cast<XPointer>(this),
                          Clock::now() + std::chrono::milliseconds(kTimeoutMilliseconds)))
            return false;
        XSetSelectionOwner(display, m_atoms.clipboard, m_window, event.xproperty.time);
        const bool owned = XGetSelectionOwner(display, m_atoms.clipboard) == m_window;
        std::lock_guard lock(m_mutex);
        m_owned = owned;
        m_text = owned ? text : nullptr;
        m_latin1.reset();
        return owned;
    }

    // Waits until an event that matches predicate arrives, or until deadline
    // or the loss of the connection.
    static bool WaitForEvent(x11::Connection& connection, XEvent* event, Bool (*predicate)(Display*, XEvent*, XPointer),
                             XPointer arg, Clock::time_point deadline) {
        Display* display = connection.display();
        for (;;) {
            if (XCheckIfEvent(display, event, predicate, arg)) return true;
            const auto now = Clock::now();
            if (now >= deadline || connection.broken()) return false;
            // Rounded up, so that the wait never ends before the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(std::min<long long>(left, 100)));
        }
    }

    void Handle(Display* display, const XEvent& event) {
        switch (event.type) {
        case SelectionRequest:
            Answer(display, event.xselectionrequest);
            break;
        case SelectionClear:
            if (event.xselectionclear.selection == m_atoms.clipboard && event.xselectionclear.window == m_window) {
                std::lock_guard lock(m_mutex);
                m_owned = false;
                m_text.reset();
                m_latin1.reset();
            }
            break;
        case PropertyNotify:
            if (event.xproperty.state == PropertyDelete) SendChunk(display, event.xproperty.window, event.xproperty.atom);
            break;
        default:
            break;
        }
    }

    void Answer(Display* display, const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = None;
        // Obsolete clients name no property: the target stands for it.
        const Atom property = request.property != None ? request.property : request.target;

        SharedText text, latin1;
        {
            std::lock_guard lock(m_mutex);
            if (m_owned && request.selection == m_atoms.clipboard) {
                text = m_text;
                latin1 = m_latin1;
            }
        }
        x11::XErrorTrap trap(display);  // the requestor may be gone
        if (text) {
            try {
                if (request.target == m_atoms.targets) {
                    const Atom targets[] = {m_atoms.targets, m_atoms.utf8, m_atoms.text, XA_STRING};
                    XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(targets), 4);
                    reply.property = property;
                } else if (request.target == m_atoms.utf8 || request.target == m_atoms.text) {
                    if (PutData(display, request.requestor, property, m_atoms.utf8, text)) reply.property = property;
                } else if (request.target == XA_STRING) {
                    // Made once per published text, and shared like it.
                    if (!latin1) {
                        latin1 = std::make_shared<const std::string>(Latin1FromUtf8(*text));
                        std::lock_guard lock(m_mutex);
                        if (m_text == text) m_latin1 = latin1;
                    }
                    if (PutData(display, request.requestor, property, XA_STRING, latin1)) reply.property = property;
                }
            } catch (const std::bad_alloc&) {
                reply.property = None;
            }
        }
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        trap.Sync();
    }

    // The INCR transfers in flight to requestor.
    size_t TransfersTo(Window requestor) const {
        size_t count = 0;
        for (auto it = m_transfers.lower_bound({requestor, 0}); it != m_transfers.end() && it->first.first == requestor;
             ++it)
            ++count;
        return count;
    }

    // Puts data into the requestor's property, in INCR chunks when it is
    // large; false when the transfers in flight are at their cap.
    bool PutData(Display* display, Window requestor, Atom property, Atom type, const SharedText& data) {
        if (data->size() <= m_chunk) {
            XChangeProperty(display, requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data->data()), static_cast<int>(data->size()));
            return true;
        }
        const TransferKey key{requestor, property};
        if (m_transfers.count(key) == 0 &&
            (m_transfers.size() >= kMaxTransfers || TransfersTo(requestor) >= kMaxTransfersPerRequestor))
            return false;
        m_transfers[key] = Transfer{type, data, 0, Clock::now() + std::chrono::milliseconds(kTimeoutMilliseconds)};
        // The requestor deletes the property after each chunk; we hear of it
        // through its property events.
        XSelectInput(display, requestor, PropertyChangeMask);
        const long size = static_cast<long>(data->size());
        XChangeProperty(display, requestor, property, m_atoms.incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        return true;
    }

    void SendChunk(Display* display, Window requestor, Atom property) {
        const auto it = m_transfers.find({requestor, property});
        if (it == m_transfers.end()) return;
        Transfer& transfer = it->second;
        const size_t count = std::min(m_chunk, transfer.data->size() - transfer.offset);
        x11::XErrorTrap trap(display);
        XChangeProperty(display, requestor, property, transfer.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(transfer.data->data() + transfer.offset),
                        static_cast<int>(count));
        transfer.offset += count;
        transfer.deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMilliseconds);
        // The zero-length chunk ends the transfer.
        if (count == 0) EndTransfer(display, it);
        trap.Sync();
    }

    // Forgets the transfer; the requestor's property events stop once no
    // other transfer to it is in flight.
    std::map<TransferKey, Transfer>::iterator EndTransfer(Display* display,
                                                          std::map<TransferKey, Transfer>::iterator it) {
        const Window requestor = it->first.first;
        it = m_transfers.erase(it);
        if (TransfersTo(requestor) == 0) XSelectInput(display, requestor, NoEventMask);
        return it;
    }

    // A requestor that stopped taking chunks is given up.
    void DropStaleTransfers(Display* display) {
        const auto now = Clock::now();
        x11::XErrorTrap trap(display);
        bool dropped = false;
        for (auto it = m_transfers.begin(); it != m_transfers.end();) {
            if (it->second.deadline < now) {
                it = EndTransfer(display, it);
                dropped = true;
            } else {
                ++it;
            }
        }
        if (dropped) trap.Sync();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    int m_wake[2] = {-1, -1};
    bool m_starting = false;
    bool m_started = false;
    bool m_running = false;
    bool m_stopping = false;
    uint64_t m_requested = 0;
    uint64_t m_done = 0;
    bool m_result = false;
    SharedText m_request;
    // The published text, while the selection is ours, and its Latin-1 form
    // once someone asked for STRING.
    bool m_owned = false;
    SharedText m_text;
    SharedText m_latin1;
    // Set by the thread before it reports that it started.
    ClipboardAtoms m_atoms{};
    Window m_window = 0;
    size_t m_chunk = kIncrThreshold;
    // Used by the owner thread only.
    std::map<TransferKey, Transfer> m_transfers;
};

// ---- Reading ---------------------------------------------------------------------

std::atomic<int> gReadDeadlineMilliseconds{kReadDeadlineMilliseconds};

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
    static std::unique_ptr<EventConnection> Open() {
        // As x11::Connection::Open: a busy server refuses some connections.
        constexpr int kAttempts = 4;
        for (int attempt = 1;; ++attempt) {
            int screenNumber = 0;
            xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
            if (!xcb_connection_has_error(connection)) {
                auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
                for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
                if (screens.rem > 0) return std::unique_ptr<EventConnection>(new EventConnection(connection, screens.data->root));
            }
            xcb_disconnect(connection);
            if (attempt == kAttempts) return nullptr;
            timespec pause{0, 20'000'000L * attempt};
            nanosleep(&pause, nullptr);
        }
    }

    ~EventConnection() { xcb_disconnect(m_connection); }
    EventConnection(const EventConnection&) = delete;
    EventConnection& operator=(const EventConnection&) = delete;

    Window window() const { return m_window; }

    // Asks the selection's owner to convert it to target into our property.
    void Request(Atom selection, Atom target, Atom property) {
        xcb_delete_property(m_connection, m_window, static_cast<xcb_atom_t>(property));
        xcb_convert_selection(m_connection, m_window, static_cast<xcb_atom_t>(selection),
                              static_cast<xcb_atom_t>(target), static_cast<xcb_atom_t>(property), XCB_CURRENT_TIME);
        xcb_flush(m_connection);
    }

    // The first event for which matches holds; every other event is dropped.
    // Null at deadline or when the connection fails.
    template <class Matches>
    EventPointer Await(const Matches& matches, Clock::time_point deadline) {
        for (;;) {
            // The clock first: an owner that answers at once must not keep a
            // read beyond its deadline either.
            if (Clock::now() >= deadline) return nullptr;
            while (EventPointer event{xcb_poll_for_event(m_connection)}) {
                if (matches(*event)) return event;
                if (Clock::now() >= deadline) return nullptr;
            }
            if (xcb_connection_has_error(m_connection)) return nullptr;
            const auto now = Clock::now();
            if (now >= deadline) return nullptr;
            // Rounded up, so that the wait never ends before the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(std::min<long long>(left, 100)));
        }
    }

private:
    EventConnection(xcb_connection_t* connection, xcb_window_t root)
        : m_connection(connection), m_window(xcb_generate_id(connection)) {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, 0, m_window, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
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
std::optional<Property> TakeProperty(Display* display, Window window, Atom property, size_t limit) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The size first, without data.
    if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success)
        return std::nullopt;
    if (data) XFree(data);
    Property result;
    result.type = type;
    result.format = format;
    if (after > limit) {
        XDeleteProperty(display, window, property);
        result.tooLarge = true;
        return result;
    }
    data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, static_cast<long>((after + 3) / 4), True, AnyPropertyType,
                           &type, &format, &count, &after, &data) != Success)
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
    Clock::time_point StepDeadline() const {
        return std::min(deadline, Clock::now() + std::chrono::milliseconds(kTimeoutMilliseconds));
    }
};

// Text of the target asked for, in 8-bit items; anything else is no text.
bool IsText(const Property& property, Atom target) { return property.type == target && property.format == 8; }

// Asks the owner for target and collects the answer; nullopt for a refusal
// (*refused set), a time-out, an answer that is not text of that target or a
// text above the bound.
std::optional<std::string> Convert(const Read& read, Atom target, bool* refused) {
    *refused = false;
    const Window window = read.events.window();
    const Atom property = read.atoms.transfer;
    read.events.Request(read.atoms.clipboard, target, property);
    const auto notice = read.events.Await(
        [&](const xcb_generic_event_t& event) {
            if ((event.response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
            xcb_selection_notify_event_t answer;
            std::memcpy(&answer, &event, sizeof answer);
            return answer.requestor == window && answer.selection == read.atoms.clipboard && answer.target == target &&
                   (answer.property == property || answer.property == XCB_NONE);
        },
        read.StepDeadline());
    if (!notice) return std::nullopt;
    xcb_selection_notify_event_t answer;
    std::memcpy(&answer, notice.get(), sizeof answer);
    if (answer.property == XCB_NONE) {
        *refused = true;
        return std::nullopt;
    }
    // Property events of the answer came before its notice and were dropped
    // with it; every new value from here on is an INCR chunk.
    auto first = TakeProperty(read.display, window, property, kMaxTextBytes);
    if (!first || first->tooLarge) return std::nullopt;
    if (first->type != read.atoms.incr) {
        if (!IsText(*first, target)) return std::nullopt;
        return target == XA_STRING ? Utf8FromLatin1(first->data) : first->data;
    }

    // INCR: the announced size (a lower bound; some owners leave it out)
    // first, then chunks until an empty one.
    if (first->format != 32) return std::nullopt;
    if (first->data.size() >= sizeof(long)) {
        long announced = 0;
        std::memcpy(&announced, first->data.data(), sizeof announced);
        if (announced < 0 || static_cast<unsigned long>(announced) > kMaxTextBytes) return std::nullopt;
    }
    const auto isChunk = [&](const xcb_generic_event_t& event) {
        // Only the server's own events: a sent one has the high bit set.
        if (event.response_type != XCB_PROPERTY_NOTIFY) return false;
        xcb_property_notify_event_t change;
        std::memcpy(&change, &event, sizeof change);
        return change.window == window && change.atom == property && change.state == XCB_PROPERTY_NEW_VALUE;
    };
    std::string text;
    for (;;) {
        if (!read.events.Await(isChunk, read.StepDeadline())) return std::nullopt;
        auto chunk = TakeProperty(read.display, window, property, kMaxTextBytes - text.size());
        if (!chunk || chunk->tooLarge || chunk->type == None) return std::nullopt;
        if (chunk->data.empty()) break;
        if (!IsText(*chunk, target)) return std::nullopt;
        text += chunk->data;
    }
    return target == XA_STRING ? Utf8FromLatin1(text) : text;
}

}  // namespace

bool SetText(const std::string& utf8) {
    if (utf8.size() > kMaxTextBytes) return false;
    return Owner::Instance().Publish(utf8);
}

std::optional<std::string> GetText() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(gReadDeadlineMilliseconds.load());
    auto connection = x11::Connection::Open();
    if (!connection) return std::nullopt;
    Display* display = connection->display();
    const ClipboardAtoms atoms = InternAtoms(display);
    const Window owner = XGetSelectionOwner(display, atoms.clipboard);
    if (owner == None) return std::nullopt;
    if (auto own = Owner::Instance().CopyIfOwner(owner)) return own;

    auto events = EventConnection::Open();
    if (!events) return std::nullopt;
    const Read read{display, *events, atoms, deadline};
    // UTF8_STRING first; STRING only when the owner refuses it.
    bool refused = false;
    auto text = Convert(read, atoms.utf8, &refused);
    if (!text && refused) text = Convert(read, XA_STRING, &refused);
    return text;
}

void SetReadDeadlineForTesting(int milliseconds) {
    gReadDeadlineMilliseconds.store(milliseconds > 0 ? milliseconds : kReadDeadlineMilliseconds);
}

}  // namespace win32::clipboard
