// The clipboard service over the X11 CLIPBOARD selection: the owner thread
// that publishes this process's text, and the reader.
#include "platform/win32/Clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/win32/X11Connection.h"
#include "platform/win32/XErrorTrap.h"

namespace win32::clipboard {
namespace {

using Clock = std::chrono::steady_clock;

// Atoms are interned per connection. The owner thread keeps its set in m_atoms, and each GetText
// call interns its own on a new connection.
struct ClipboardAtoms {
    Atom clipboard, targets, utf8, text, incr, stamp, transfer;
};

ClipboardAtoms InternAtoms(Display* display) {
    // All seven names go in one round trip. XInternAtoms takes non-const char*, and the order must
    // match the struct fields built below.
    char* names[] = {const_cast<char*>("CLIPBOARD"), const_cast<char*>("TARGETS"), const_cast<char*>("UTF8_STRING"),
                     const_cast<char*>("TEXT"), const_cast<char*>("INCR"), const_cast<char*>("L_CLIPBOARD_STAMP"),
                     const_cast<char*>("L_CLIPBOARD_TRANSFER")};
    Atom values[7] = {};
    // only_if_exists is False, so absent atoms are created rather than coming back as None.
    XInternAtoms(display, names, 7, False, values);
    return ClipboardAtoms{values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
}

// Waits until an event that matches predicate arrives, or until deadline.
bool WaitForEvent(Display* display, XEvent* event, Bool (*predicate)(Display*, XEvent*, XPointer), XPointer arg,
                  Clock::time_point deadline) {
    for (;;) {
        // XCheckIfEvent removes only the matching event; others stay queued for the owner thread's
        // main loop.
        if (XCheckIfEvent(display, event, predicate, arg)) return true;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        // Rounded up, so that the wait never ends before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        // The return value of poll is ignored; XCheckIfEvent decides. The 100 ms cap bounds each
        // sleep, so the queue is checked again even when no new bytes wake poll.
        poll(&fd, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
}

// The largest property a single request can carry here, in bytes.
size_t ChunkSize(Display* display) {
    // Sizes are in 4-byte units. The extended size is 0 when the server does not support big
    // requests.
    long units = XExtendedMaxRequestSize(display);
    if (units == 0) units = XMaxRequestSize(display);
    const size_t bytes = static_cast<size_t>(units) * 4;
    // 1024 bytes of the request are left for its other fields. For example, 65535 units give
    // 262140 bytes and then 261116, unless kIncrThreshold is smaller.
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
            // For example, 0xE9 becomes C3 A9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// ---- The owner thread ------------------------------------------------------------

class Owner {
public:
    // Constructed on first use. Its thread starts only on the first Publish, and the destructor
    // runs during static destruction.
    static Owner& Instance() {
        static Owner owner;
        return owner;
    }

    // Stopping is set under the lock, and then the pipe byte wakes the thread out of poll, so the
    // join can return.
    ~Owner() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        Wake();
        if (m_thread.joinable()) m_thread.join();
        if (m_wake[0] >= 0) close(m_wake[0]);
        if (m_wake[1] >= 0) close(m_wake[1]);
    }

    // If a second call comes before the thread picks up the first, m_request is overwritten. The
    // thread publishes only the later text and sets m_done to the later id, which releases both
    // callers with that one result.
    bool Publish(const std::string& utf8) {
        std::unique_lock lock(m_mutex);
        if (!StartLocked(lock)) return false;
        const uint64_t id = ++m_requested;
        m_request = utf8;
        lock.unlock();
        // The thread sleeps in poll, not on m_changed, so this pipe byte is what makes it see the
        // request.
        Wake();
        lock.lock();
        // Also wakes when the thread ends, in which case an unhandled request returns false.
        m_changed.wait(lock, [&] { return m_done >= id || !m_running; });
        return m_done >= id && m_result;
    }

    // Our copy when window is the owner window and the selection is still
    // ours.
    std::optional<std::string> CopyIfOwner(Window window) {
        std::lock_guard lock(m_mutex);
        // The window check keeps another owner from being answered with our stale copy.
        if (!m_running || !m_owned || window != m_window) return std::nullopt;
        return m_text;
    }

private:
    // One INCR transfer in progress. offset is the next byte to send, and deadline is renewed with
    // each chunk.
    struct Transfer {
        Atom type;
        std::string data;
        size_t offset = 0;
        Clock::time_point deadline;
    };

    Owner() = default;

    void Wake() {
        if (m_wake[1] >= 0) {
            const char byte = 1;
            // The pipe is non-blocking. When it is full the write fails and is ignored, since an
            // unread byte already wakes the thread.
            [[maybe_unused]] ssize_t ignored = write(m_wake[1], &byte, 1);
        }
    }

    // Starts the thread once; it reports whether its connection opened.
    bool StartLocked(std::unique_lock<std::mutex>& lock) {
        if (m_running) return true;
        // From then on every Publish returns false.
        if (m_thread.joinable()) return false;  // it started once and ended
        // O_NONBLOCK keeps Wake from blocking and lets the drain loop in Run stop once the pipe is
        // empty.
        if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            m_wake[0] = m_wake[1] = -1;
            return false;
        }
        m_thread = std::thread([this] { Run(); });
        // The wait releases the lock, so Run can set m_started under it.
        m_changed.wait(lock, [&] { return m_started; });
        if (!m_running) {
            // No display: the thread has ended; let a later call try again.
            lock.unlock();
            m_thread.join();
            lock.lock();
            // Resetting the thread and m_started lets the next call pass both checks above and try
            // a new connection.
            m_thread = std::thread();
            m_started = false;
            close(m_wake[0]);
            close(m_wake[1]);
            m_wake[0] = m_wake[1] = -1;
            return false;
        }
        return true;
    }

    void Run() {
        auto connection = x11::Connection::Open();
        Display* display = connection ? connection->display() : nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (display) {
                // m_atoms, m_window and m_chunk are set under the lock before m_started, so other
                // threads see them once StartLocked returns.
                m_atoms = InternAtoms(display);
                XSetWindowAttributes attributes{};
                attributes.event_mask = PropertyChangeMask;
                // The 1x1 window is never mapped. PropertyChangeMask lets the stamp property's
                // events reach this connection.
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
            std::string request;
            uint64_t id = 0;
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping) break;
                // Only the newest request is taken; see Publish.
                if (m_requested > m_done) {
                    request = std::move(m_request);
                    id = m_requested;
                }
            }
            if (id != 0) {
                // Called without the lock, because TakeSelection locks m_mutex itself.
                const bool owned = TakeSelection(display, request);
                {
                    std::lock_guard lock(m_mutex);
                    m_done = id;
                    m_result = owned;
                }
                m_changed.notify_all();
            }
            // Handles every queued event before sleeping, since poll would not report events Xlib
            // has already read.
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                Handle(display, event);
            }
            DropStaleTransfers(display);
            if (connection->broken()) break;
            pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            // With transfers pending, waking every 200 ms lets DropStaleTransfers check deadlines;
            // otherwise the wait has no limit.
            poll(fds, 2, m_transfers.empty() ? -1 : 200);
            char buffer[64];
            // Draining the pipe lets the next poll sleep again.
            while (read(m_wake[0], buffer, sizeof buffer) > 0) {
            }
        }
        {
            std::lock_guard lock(m_mutex);
            // Clearing m_running releases Publish waiters and makes CopyIfOwner return nothing.
            m_running = false;
            m_owned = false;
            m_text.clear();
        }
        m_changed.notify_all();
    }

    static Bool IsStamp(Display*, XEvent* event, XPointer arg) {
        const auto* owner = reinterpret_cast<const Owner*>(arg);
        return event->type == PropertyNotify && event->xproperty.window == owner->m_window &&
               event->xproperty.atom == owner->m_atoms.stamp;
    }

    // Takes the selection with a server time stamp (from a zero-length
    // append to a property of our window) and confirms it.
    bool TakeSelection(Display* display, std::string& text) {
        // A zero-length append changes nothing, but the server still sends a PropertyNotify
        // carrying its time, which XSetSelectionOwner needs instead of CurrentTime.
        XChangeProperty(display, m_window, m_atoms.stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        if (!WaitForEvent(display, &event, &Owner::IsStamp, reinterpret_cast<XPointer>(this),
                          Clock::now() + std::chrono::milliseconds(kTimeoutMilliseconds)))
            return false;
        XSetSelectionOwner(display, m_atoms.clipboard, m_window, event.xproperty.time);
        // The round trip confirms ownership, since the set is refused when another client has
        // taken the selection with a later time.
        const bool owned = XGetSelectionOwner(display, m_atoms.clipboard) == m_window;
        std::lock_guard lock(m_mutex);
        m_owned = owned;
        m_text = owned ? std::move(text) : std::string();
        return owned;
    }

    void Handle(Display* display, const XEvent& event) {
        switch (event.type) {
        case SelectionRequest:
            Answer(display, event.xselectionrequest);
            break;
        case SelectionClear:
            // Another client owns CLIPBOARD now. Dropping the copy stops Answer and CopyIfOwner
            // from serving it.
            if (event.xselectionclear.selection == m_atoms.clipboard) {
                std::lock_guard lock(m_mutex);
                m_owned = false;
                m_text.clear();
            }
            break;
        case PropertyNotify:
            // The requestor deleting its property asks for the next INCR chunk. SendChunk ignores
            // windows and properties that have no transfer.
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
        // None tells the requestor the conversion was refused, unless a branch below sets the
        // property.
        reply.property = None;
        // Obsolete clients name no property: the target stands for it.
        const Atom property = request.property != None ? request.property : request.target;

        std::optional<std::string> text;
        {
            std::lock_guard lock(m_mutex);
            // The text is copied under the lock, so no X call is made while m_mutex is held.
            if (m_owned && request.selection == m_atoms.clipboard) text = m_text;
        }
        x11::XErrorTrap trap(display);  // the requestor may be gone
        if (text) {
            if (request.target == m_atoms.targets) {
                // The targets offered. TEXT is answered as UTF-8, and STRING as Latin-1.
                const Atom targets[] = {m_atoms.targets, m_atoms.utf8, m_atoms.text, XA_STRING};
                XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(targets), 4);
                reply.property = property;
            } else if (request.target == m_atoms.utf8 || request.target == m_atoms.text ||
                       request.target == XA_STRING) {
                const bool latin1 = request.target == XA_STRING;
                PutData(display, request.requestor, property, latin1 ? XA_STRING : m_atoms.utf8,
                        latin1 ? Latin1FromUtf8(*text) : std::move(*text));
                reply.property = property;
            }
        }
        // The notice is sent even on refusal, so the requestor need not wait for its time-out.
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        // Syncing before the trap ends catches errors caused by a vanished requestor.
        trap.Sync();
    }

    // Puts data into the requestor's property, in INCR chunks when it is
    // large.
    void PutData(Display* display, Window requestor, Atom property, Atom type, std::string data) {
        if (data.size() <= m_chunk) {
            XChangeProperty(display, requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
            return;
        }
        // The requestor deletes the property after each chunk; we hear of it
        // through its property events.
        XSelectInput(display, requestor, PropertyChangeMask);
        const long size = static_cast<long>(data.size());
        // Format 32 data is passed as longs, so the size is given as one long.
        XChangeProperty(display, requestor, property, m_atoms.incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        // A repeated request on the same window and property replaces the earlier transfer.
        m_transfers[{requestor, property}] =
            Transfer{type, std::move(data), 0, Clock::now() + std::chrono::milliseconds(kTimeoutMilliseconds)};
    }

    void SendChunk(Display* display, Window requestor, Atom property) {
        const auto it = m_transfers.find({requestor, property});
        if (it == m_transfers.end()) return;
        Transfer& transfer = it->second;
        // Once offset reaches the size, count is 0. For example, 250 KB in 100 KB chunks goes out
        // as 100, 100, 50 and then 0.
        const size_t count = std::min(m_chunk, transfer.data.size() - transfer.offset);
        x11::XErrorTrap trap(display);
        XChangeProperty(display, requestor, property, transfer.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(transfer.data.data() + transfer.offset),
                        static_cast<int>(count));
        transfer.offset += count;
        transfer.deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMilliseconds);
        // The zero-length chunk ends the transfer.
        if (count == 0) {
            // Stops the requestor's property events coming to us once the transfer is done.
            XSelectInput(display, requestor, NoEventMask);
            m_transfers.erase(it);
        }
        trap.Sync();
    }

    // A requestor that stopped taking chunks is given up.
    void DropStaleTransfers(Display* display) {
        const auto now = Clock::now();
        for (auto it = m_transfers.begin(); it != m_transfers.end();) {
            // The transfer is dropped when no chunk was asked for within kTimeoutMilliseconds of
            // the last one.
            if (it->second.deadline < now) {
                x11::XErrorTrap trap(display);
                // The trap matters because the requestor's window may already be destroyed.
                XSelectInput(display, it->first.first, NoEventMask);
                trap.Sync();
                it = m_transfers.erase(it);
            } else {
                ++it;
            }
        }
    }

    // m_mutex guards every field below except m_wake and m_transfers. m_changed signals changes to
    // m_started, m_done and m_running.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    int m_wake[2] = {-1, -1};
    bool m_started = false;
    bool m_running = false;
    bool m_stopping = false;
    // Ids of the last request queued and the last one handled; m_done >= id means a caller's
    // request has been handled.
    uint64_t m_requested = 0;
    uint64_t m_done = 0;
    bool m_result = false;
    std::string m_request;
    // The published text, while the selection is ours.
    bool m_owned = false;
    std::string m_text;
    // Set by the thread before it reports that it started.
    ClipboardAtoms m_atoms{};
    Window m_window = 0;
    size_t m_chunk = kIncrThreshold;
    // Used by the owner thread only.
    std::map<std::pair<Window, Atom>, Transfer> m_transfers;
};

// ---- Reading ---------------------------------------------------------------------

struct WaitTarget {
    // Passed by pointer as the XPointer argument of the two predicates.
    Window window;
    Atom property;
};

Bool IsSelectionNotify(Display*, XEvent* event, XPointer arg) {
    const auto* target = reinterpret_cast<const WaitTarget*>(arg);
    return event->type == SelectionNotify && event->xselection.requestor == target->window;
}

Bool IsNewChunk(Display*, XEvent* event, XPointer arg) {
    const auto* target = reinterpret_cast<const WaitTarget*>(arg);
    // A new value on the transfer property means the next INCR chunk has arrived.
    return event->type == PropertyNotify && event->xproperty.window == target->window &&
           event->xproperty.atom == target->property && event->xproperty.state == PropertyNewValue;
}

struct Property {
    Atom type = None;
    int format = 0;
    std::string data;
    // Set when the property was over the limit and deleted unread.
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
    // after counts bytes here, because the first read asked for no data.
    if (after > limit) {
        XDeleteProperty(display, window, property);
        result.tooLarge = true;
        return result;
    }
    data = nullptr;
    // The length is in 32-bit units, rounded up; 10 bytes give 3 units. Deleting the property on
    // read tells an INCR owner to send its next chunk.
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

// Asks the owner for target and collects the answer; nullopt for a refusal
// (*refused set), a time-out or a text above the bound.
std::optional<std::string> Convert(Display* display, const ClipboardAtoms& atoms, Window window, Atom target,
                                   bool* refused) {
    *refused = false;
    // Deleting first means a leftover property from an earlier read cannot be taken as this
    // answer.
    XDeleteProperty(display, window, atoms.transfer);
    XConvertSelection(display, atoms.clipboard, target, atoms.transfer, window, CurrentTime);
    XFlush(display);
    WaitTarget wait{window, atoms.transfer};
    XEvent event;
    const auto timeout = std::chrono::milliseconds(kTimeoutMilliseconds);
    if (!WaitForEvent(display, &event, &IsSelectionNotify, reinterpret_cast<XPointer>(&wait), Clock::now() + timeout))
        return std::nullopt;
    if (event.xselection.property == None) {
        *refused = true;
        return std::nullopt;
    }
    // Property events of the answer came before its notice; none of them is
    // an INCR chunk.
    XEvent stale;
    // Dropping these keeps the chunk loop from counting them as chunks.
    while (XCheckIfEvent(display, &stale, &IsNewChunk, reinterpret_cast<XPointer>(&wait))) {
    }
    auto first = TakeProperty(display, window, atoms.transfer, kMaxTextBytes);
    if (!first || first->tooLarge) return std::nullopt;
    if (first->type != atoms.incr) return first->type == XA_STRING ? Utf8FromLatin1(first->data) : first->data;

    // INCR: the announced size first, then chunks until an empty one.
    if (first->data.size() >= sizeof(long)) {
        long announced = 0;
        std::memcpy(&announced, first->data.data(), sizeof announced);
        if (announced < 0 || static_cast<unsigned long>(announced) > kMaxTextBytes) return std::nullopt;
    }
    std::string text;
    Atom type = None;
    for (;;) {
        // Each chunk gets a fresh time-out, so a slow but steady owner is not cut off.
        if (!WaitForEvent(display, &event, &IsNewChunk, reinterpret_cast<XPointer>(&wait), Clock::now() + timeout))
            return std::nullopt;
        // The bound shrinks as text grows, so the total stays within kMaxTextBytes.
        auto chunk = TakeProperty(display, window, atoms.transfer, kMaxTextBytes - text.size());
        XFlush(display);
        if (!chunk || chunk->tooLarge) return std::nullopt;
        if (chunk->data.empty()) break;
        // The type of the last non-empty chunk decides the conversion.
        type = chunk->type;
        text += chunk->data;
    }
    return type == XA_STRING ? Utf8FromLatin1(text) : text;
}

}  // namespace

bool SetText(const std::string& utf8) {
    // Oversized text is refused before the owner thread is started.
    if (utf8.size() > kMaxTextBytes) return false;
    return Owner::Instance().Publish(utf8);
}

std::optional<std::string> GetText() {
    // Each call opens its own connection, separate from the owner thread's.
    auto connection = x11::Connection::Open();
    if (!connection) return std::nullopt;
    Display* display = connection->display();
    const ClipboardAtoms atoms = InternAtoms(display);
    const Window owner = XGetSelectionOwner(display, atoms.clipboard);
    if (owner == None) return std::nullopt;
    // When the owner window is ours, the answer comes from memory without a conversion.
    if (auto own = Owner::Instance().CopyIfOwner(owner)) return own;

    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    // A temporary window receives the transfer property; it is destroyed after both attempts.
    const Window window = XCreateWindow(display, connection->root(), -1, -1, 1, 1, 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWEventMask, &attributes);
    // UTF8_STRING first; STRING only when the owner refuses it.
    bool refused = false;
    auto text = Convert(display, atoms, window, atoms.utf8, &refused);
    if (!text && refused) text = Convert(display, atoms, window, XA_STRING, &refused);
    XDestroyWindow(display, window);
    return text;
}

}  // namespace win32::clipboard
