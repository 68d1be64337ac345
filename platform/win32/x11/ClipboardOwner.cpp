// The clipboard's owner thread: it takes the CLIPBOARD selection for the
// published text and answers other clients' requests, large texts in INCR
// transfers.
#include "platform/win32/x11/ClipboardOwner.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/win32/x11/ClipboardFormats.h"
#include "platform/win32/x11/ClipboardLimits.h"
#include "platform/win32/x11/X11Connection.h"
#include "platform/win32/x11/XErrorTrap.h"

namespace win32::clipboard::detail {
namespace {

using Clock = std::chrono::steady_clock;

// The largest property a single request can carry here, in bytes.
size_t ChunkSize(Display* display)
{
    long units = XExtendedMaxRequestSize(display);
    if (units == 0)
        units = XMaxRequestSize(display);
    const size_t bytes = static_cast<size_t>(units) * 4;
    return std::min(kIncrThreshold, bytes > 1024 ? bytes - 1024 : bytes);
}

// Events the owner thread handles before it looks at the clock and at a
// publish request again.
constexpr int kEventBatch = 256;

// How long a publishing caller waits for the owner thread: the time-stamp
// wait of the thread, and its answers in progress.
constexpr auto kPublishWait = std::chrono::milliseconds(3 * kTimeoutMilliseconds);

using SharedText = std::shared_ptr<const std::string>;

class Owner {
public:
    static Owner& Instance()
    {
        static Owner owner;
        return owner;
    }

    ~Owner()
    {
        std::thread thread;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            WakeLocked();
            thread = std::move(m_thread);
        }
        if (thread.joinable())
            thread.join();
        CloseWakeLocked();
    }

    bool Publish(const std::string& utf8)
    {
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
            if (!StartLocked(lock))
                return false;
            const uint64_t id = ++m_requested;
            m_request = text;
            WakeLocked();
            if (!m_changed.wait_for(lock, kPublishWait, [&] { return m_done >= id || !m_running; }))
                return false;
            if (m_done >= id)
                return m_result;
        }
        return false;
    }

    // Our copy when window is the owner window and the selection is still
    // ours.
    std::optional<std::string> CopyIfOwner(Window window)
    {
        std::lock_guard lock(m_mutex);
        if (!m_running || !m_owned || !m_text || window != m_window)
            return std::nullopt;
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

    void WakeLocked()
    {
        if (m_wake[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] ssize_t ignored = write(m_wake[1], &byte, 1);
        }
    }

    void CloseWakeLocked()
    {
        for (int& fd : m_wake) {
            if (fd >= 0)
                close(fd);
            fd = -1;
        }
    }

    // Makes sure the thread runs: starts it, or starts a new one after the
    // last one ended (its connection was lost). Callers that come while a
    // start is in progress wait for its outcome.
    bool StartLocked(std::unique_lock<std::mutex>& lock)
    {
        m_changed.wait(lock, [&] { return !m_starting; });
        if (m_running)
            return true;
        if (m_stopping)
            return false;
        m_starting = true;
        std::thread ended = std::move(m_thread);
        lock.unlock();
        // A thread that ended has set m_running false as its last step.
        if (ended.joinable())
            ended.join();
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
        if (launched)
            m_changed.wait(lock, [&] { return m_started; });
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

    void Run()
    {
        // Nothing thrown here may end the process: the thread ends and the
        // next publish starts another.
        try {
            Serve();
        } catch (...) {}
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

    void Serve()
    {
        auto connection = x11::Connection::Open();
        Display* display = connection ? connection->display() : nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (display) {
                m_atoms = InternAtoms(display);
                XSetWindowAttributes attributes{};
                attributes.event_mask = PropertyChangeMask;
                m_window = XCreateWindow(display,
                                         connection->root(),
                                         -1,
                                         -1,
                                         1,
                                         1,
                                         0,
                                         CopyFromParent,
                                         InputOutput,
                                         CopyFromParent,
                                         CWEventMask,
                                         &attributes);
                m_chunk = ChunkSize(display);
                XFlush(display);
                m_running = true;
            }
            m_started = true;
        }
        m_changed.notify_all();
        if (!display)
            return;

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
            if (connection->broken())
                break;
            DropStaleTransfers(display);

            SharedText request;
            uint64_t id = 0;
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    break;
                if (m_requested > m_done) {
                    request = m_request;
                    id = m_requested;
                }
            }
            if (id != 0) {
                const bool owned = TakeSelection(*connection, request);
                if (connection->broken())
                    break;
                {
                    std::lock_guard lock(m_mutex);
                    m_done = id;
                    m_result = owned;
                }
                m_changed.notify_all();
                continue;
            }
            if (XEventsQueued(display, QueuedAlready) > 0)
                continue;
            pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            poll(fds, 2, PollTimeout());
            char buffer[64];
            while (read(m_wake[0], buffer, sizeof buffer) > 0) {}
        }
    }

    // Milliseconds until the first transfer goes stale; -1 for none.
    int PollTimeout() const
    {
        if (m_transfers.empty())
            return -1;
        auto first = Clock::time_point::max();
        for (const auto& entry : m_transfers)
            first = std::min(first, entry.second.deadline);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, kTimeoutMilliseconds));
    }

    static Bool IsStamp(Display*, XEvent* event, XPointer arg)
    {
        const auto* owner = reinterpret_cast<const Owner*>(arg);
        return event->type == PropertyNotify && event->xproperty.window == owner->m_window &&
               event->xproperty.atom == owner->m_atoms.stamp;
    }

    // Takes the selection with a server time stamp (from a zero-length
    // append to a property of our window) and confirms it.
    bool TakeSelection(x11::Connection& connection, const SharedText& text)
    {
        Display* display = connection.display();
        XChangeProperty(display, m_window, m_atoms.stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        if (!WaitForEvent(connection,
                          &event,
                          &Owner::IsStamp,
                          reinterpret_cast<XPointer>(this),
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
                             XPointer arg, Clock::time_point deadline)
    {
        Display* display = connection.display();
        for (;;) {
            if (XCheckIfEvent(display, event, predicate, arg))
                return true;
            const auto now = Clock::now();
            if (now >= deadline || connection.broken())
                return false;
            // Rounded up, so that the wait never ends before the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(std::min<long long>(left, 100)));
        }
    }

    void Handle(Display* display, const XEvent& event)
    {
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
            if (event.xproperty.state == PropertyDelete)
                SendChunk(display, event.xproperty.window, event.xproperty.atom);
            break;
        default:
            break;
        }
    }

    void Answer(Display* display, const XSelectionRequestEvent& request)
    {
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
                    XChangeProperty(display,
                                    request.requestor,
                                    property,
                                    XA_ATOM,
                                    32,
                                    PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(targets),
                                    4);
                    reply.property = property;
                } else if (request.target == m_atoms.utf8 || request.target == m_atoms.text) {
                    if (PutData(display, request.requestor, property, m_atoms.utf8, text))
                        reply.property = property;
                } else if (request.target == XA_STRING) {
                    // Made once per published text, and shared like it.
                    if (!latin1) {
                        latin1 = std::make_shared<const std::string>(Latin1FromUtf8(*text));
                        std::lock_guard lock(m_mutex);
                        if (m_text == text)
                            m_latin1 = latin1;
                    }
                    if (PutData(display, request.requestor, property, XA_STRING, latin1))
                        reply.property = property;
                }
            } catch (const std::bad_alloc&) {
                reply.property = None;
            }
        }
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        trap.Sync();
    }

    // The INCR transfers in flight to requestor.
    size_t TransfersTo(Window requestor) const
    {
        size_t count = 0;
        for (auto it = m_transfers.lower_bound({requestor, 0}); it != m_transfers.end() && it->first.first == requestor;
             ++it)
            ++count;
        return count;
    }

    // Puts data into the requestor's property, in INCR chunks when it is
    // large; false when the transfers in flight are at their cap.
    bool PutData(Display* display, Window requestor, Atom property, Atom type, const SharedText& data)
    {
        if (data->size() <= m_chunk) {
            XChangeProperty(display,
                            requestor,
                            property,
                            type,
                            8,
                            PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data->data()),
                            static_cast<int>(data->size()));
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
        XChangeProperty(display,
                        requestor,
                        property,
                        m_atoms.incr,
                        32,
                        PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size),
                        1);
        return true;
    }

    void SendChunk(Display* display, Window requestor, Atom property)
    {
        const auto it = m_transfers.find({requestor, property});
        if (it == m_transfers.end())
            return;
        Transfer& transfer = it->second;
        const size_t count = std::min(m_chunk, transfer.data->size() - transfer.offset);
        x11::XErrorTrap trap(display);
        XChangeProperty(display,
                        requestor,
                        property,
                        transfer.type,
                        8,
                        PropModeReplace,
                        reinterpret_cast<const unsigned char*>(transfer.data->data() + transfer.offset),
                        static_cast<int>(count));
        transfer.offset += count;
        transfer.deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMilliseconds);
        // The zero-length chunk ends the transfer.
        if (count == 0)
            EndTransfer(display, it);
        trap.Sync();
    }

    // Forgets the transfer; the requestor's property events stop once no
    // other transfer to it is in flight.
    std::map<TransferKey, Transfer>::iterator EndTransfer(Display* display,
                                                          std::map<TransferKey, Transfer>::iterator it)
    {
        const Window requestor = it->first.first;
        it = m_transfers.erase(it);
        if (TransfersTo(requestor) == 0)
            XSelectInput(display, requestor, NoEventMask);
        return it;
    }

    // A requestor that stopped taking chunks is given up.
    void DropStaleTransfers(Display* display)
    {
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
        if (dropped)
            trap.Sync();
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

}  // namespace

bool PublishText(const std::string& utf8) { return Owner::Instance().Publish(utf8); }

std::optional<std::string> OwnedText(Window window) { return Owner::Instance().CopyIfOwner(window); }

}  // namespace win32::clipboard::detail
