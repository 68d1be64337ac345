// A hostile owner of the CLIPBOARD selection: another client of the display
// that answers every request in one wrong way, on a thread and a connection
// of its own.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "tests/support/x11_display.h"

namespace cliptest {

class HostileOwner {
public:
    enum class Answer {
        WrongType,        // an INTEGER, as if it were text
        WrongFormat,      // UTF8_STRING in 32-bit items
        MissingProperty,  // a notice naming a property that does not exist
        WrongChunkType,   // INCR whose chunk is an INTEGER
        Drip,             // INCR in 1-byte chunks, without end
        DripAndFlood,     // Drip, with foreign events to the requestor from
                          // a second connection meanwhile
        FloodThenText,    // foreign events, then a proper answer
    };

    // Events sent for DripAndFlood and FloodThenText; the text of
    // FloodThenText.
    HostileOwner(Answer answer, long floodCount = 0, std::string text = {})
        : m_answer(answer), m_floodCount(floodCount), m_text(std::move(text))
    {}

    ~HostileOwner()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_flooder.joinable())
            m_flooder.join();
        if (m_display)
            XCloseDisplay(m_display);
        if (m_floodDisplay)
            XCloseDisplay(m_floodDisplay);
    }

    HostileOwner(const HostileOwner&) = delete;
    HostileOwner& operator=(const HostileOwner&) = delete;

    // Takes the selection and starts serving it; false when that fails.
    bool Start()
    {
        m_display = xtest::OpenDisplay();
        if (!m_display)
            return false;
        if (m_answer == Answer::DripAndFlood) {
            m_floodDisplay = xtest::OpenDisplay();
            if (!m_floodDisplay)
                return false;
        }
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_primary = XA_PRIMARY;
        m_incr = XInternAtom(m_display, "INCR", False);
        m_message = XInternAtom(m_display, "L_TEST_NOISE", False);
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
        XSync(m_display, False);
        if (XGetSelectionOwner(m_display, m_clipboard) != m_window)
            return false;
        m_thread = std::thread([this] { Serve(); });
        return true;
    }

    // Requests seen, INCR chunks sent, and whether the flood of
    // DripAndFlood was all sent.
    int requests() const { return m_requests.load(); }
    long chunks() const { return m_chunks.load(); }
    bool flooded() const { return m_flooded.load(); }

private:
    // A drip stops after this long, so that a reader without a deadline of
    // its own ends too (and its test fails instead of hanging).
    static constexpr auto kDripLimit = std::chrono::seconds(8);

    void Serve()
    {
        while (!m_stop) {
            while (!m_stop && XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == SelectionRequest)
                    Respond(event.xselectionrequest);
                else if (event.type == PropertyNotify)
                    NextChunk(event.xproperty);
            }
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            poll(&fd, 1, 20);
        }
    }

    void Notify(const XSelectionRequestEvent& request, Atom property)
    {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.property = property;
        reply.time = request.time;
        XSendEvent(m_display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(m_display);
    }

    void PutText(Window window, Atom property, Atom type, const std::string& bytes)
    {
        XChangeProperty(m_display,
                        window,
                        property,
                        type,
                        8,
                        PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()));
    }

    void Respond(const XSelectionRequestEvent& request)
    {
        ++m_requests;
        switch (m_answer) {
        case Answer::WrongType: {
            const long value = 0x41424344;
            XChangeProperty(m_display,
                            request.requestor,
                            request.property,
                            XA_INTEGER,
                            32,
                            PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&value),
                            1);
            Notify(request, request.property);
            break;
        }
        case Answer::WrongFormat: {
            // "Hello, world" four bytes an item.
            const char text[] = "Hello, world";
            long items[3] = {};
            for (int i = 0; i < 3; ++i)
                std::memcpy(&items[i], text + 4 * i, 4);
            XChangeProperty(m_display,
                            request.requestor,
                            request.property,
                            request.target,
                            32,
                            PropModeReplace,
                            reinterpret_cast<const unsigned char*>(items),
                            3);
            Notify(request, request.property);
            break;
        }
        case Answer::MissingProperty:
            XDeleteProperty(m_display, request.requestor, request.property);
            Notify(request, request.property);
            break;
        case Answer::WrongChunkType:
        case Answer::Drip:
        case Answer::DripAndFlood: {
            m_incrWindow = request.requestor;
            m_incrProperty = request.property;
            m_incrType = m_answer == Answer::WrongChunkType ? XA_INTEGER : request.target;
            m_incrSent = 0;
            m_dripEnd = std::chrono::steady_clock::now() + kDripLimit;
            XSelectInput(m_display, request.requestor, PropertyChangeMask);
            const long size = 16L << 20;
            XChangeProperty(m_display,
                            request.requestor,
                            request.property,
                            m_incr,
                            32,
                            PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size),
                            1);
            Notify(request, request.property);
            if (m_answer == Answer::DripAndFlood && !m_flooder.joinable()) {
                m_flooder = std::thread([this, request] {
                    Flood(m_floodDisplay, request);
                    m_flooded = !m_stop;
                });
            }
            break;
        }
        case Answer::FloodThenText:
            Flood(m_display, request);
            PutText(request.requestor, request.property, request.target, m_text);
            Notify(request, request.property);
            break;
        }
    }

    // Events that look like parts of an answer, but are not the one asked
    // for: another selection, another target, another requestor, a property
    // change sent by a client, a client message.
    void Flood(Display* display, const XSelectionRequestEvent& request)
    {
        for (long i = 0; i < m_floodCount && !m_stop; ++i) {
            XEvent event{};
            switch (i % 5) {
            case 0:
            case 1:
            case 2:
                event.xselection.type = SelectionNotify;
                event.xselection.requestor = i % 5 == 2 ? DefaultRootWindow(display) : request.requestor;
                event.xselection.selection = i % 5 == 0 ? m_primary : request.selection;
                event.xselection.target = i % 5 == 1 ? XA_INTEGER : request.target;
                event.xselection.property = request.property;
                break;
            case 3:
                event.xproperty.type = PropertyNotify;
                event.xproperty.window = request.requestor;
                event.xproperty.atom = request.property;
                event.xproperty.state = PropertyNewValue;
                break;
            default:
                event.xclient.type = ClientMessage;
                event.xclient.window = request.requestor;
                event.xclient.message_type = m_message;
                event.xclient.format = 32;
                break;
            }
            XSendEvent(display, request.requestor, False, NoEventMask, &event);
        }
        XFlush(display);
    }

    void NextChunk(const XPropertyEvent& change)
    {
        if (change.window != m_incrWindow || change.atom != m_incrProperty || change.state != PropertyDelete)
            return;
        if (m_answer != Answer::WrongChunkType) {
            if (std::chrono::steady_clock::now() > m_dripEnd)
                return;
            PutText(m_incrWindow, m_incrProperty, m_incrType, "x");
        } else {
            // The wrong chunk, then the end.
            PutText(m_incrWindow, m_incrProperty, m_incrType, m_incrSent == 0 ? "abc" : "");
        }
        ++m_incrSent;
        ++m_chunks;
        XFlush(m_display);
    }

    const Answer m_answer;
    const long m_floodCount;
    const std::string m_text;
    Display* m_display = nullptr;
    Display* m_floodDisplay = nullptr;  // DripAndFlood's second connection
    Atom m_clipboard = None, m_primary = None, m_incr = None, m_message = None;
    Window m_window = 0;
    std::thread m_thread;
    std::thread m_flooder;
    std::atomic<bool> m_flooded{false};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::atomic<long> m_chunks{0};
    // The INCR transfer in progress (Drip and WrongChunkType).
    Window m_incrWindow = 0;
    Atom m_incrProperty = None, m_incrType = None;
    long m_incrSent = 0;
    std::chrono::steady_clock::time_point m_dripEnd;
};

}  // namespace cliptest
