// The sample controller: plays the program that drives the browser host.
//
// It makes a top-level window of its own (the parent of the host windows it
// opens), receives on "vorlane cef -Interface" and sends on
// "vorlane cef -Process". Run starts the browser host unless one is already
// connected, waits for its announcement, sends a heartbeat every second, and
// carries out the command lines of its queue (ControllerCommand.h) one after
// another, serving its window's messages meanwhile; every message received
// becomes one output line. Everything but the queue's producers runs on the
// thread that calls Run.
#pragma once

#include "lib/window/channel/ProcCommun.h"
#include "platform/win32/x11/WinUser.h"
#include "tools/controller/ControllerCommand.h"
#include "tools/controller/HostProcess.h"
#include "tools/controller/LineQueue.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

struct ControllerOptions {
    // The browser host executable; "" means CHostProcess::DefaultPath.
    std::string hostPath;
    // How long a started host may take to announce itself.
    int announceTimeoutMs = 15000;
    // How long quit waits for a started host to end once the heartbeat has
    // stopped (it ends 2 to 3.5 s after the last one) before it is killed.
    int exitTimeoutMs = 10000;
    // One line per received message (ControllerProtocol.h's DescribeReceived).
    std::function<void(const std::string&)> output;
    // What the controller does and what goes wrong, one line each.
    std::function<void(const std::string&)> note;
};

class CController : public LProcCommunNotifyEvent {
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;
    static constexpr UINT kHeartbeatPeriodMs = 1000;

    explicit CController(ControllerOptions options);
    ~CController() override;

    CController(const CController&) = delete;
    CController& operator=(const CController&) = delete;

    // The command lines; closing the queue ends the run like quit.
    CLineQueue& Input() { return m_input; }

    // The whole run; returns 0, or 1 when something failed: no window or
    // channel, a host that could not be started or did not announce itself,
    // a bad command line, a wait-event that timed out, or a host that had to
    // be killed.
    int Run();

    // The window host windows are opened in; 0 outside Run.
    HWND Window() const { return m_window; }
    const CHostProcess& Host() const { return m_host; }
    int EventsReceived() const { return m_events; }

protected:
    void OnProcString(int process, std::u16string text) override;

private:
    enum class Wait { None, Announcement, Time, Event };
    using Clock = std::chrono::steady_clock;

    static LRESULT WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    bool CreateWindowAndEndpoints();
    void StartHost();
    // Carries out queued commands until one waits or the queue is empty.
    void Advance();
    // Whether the current wait is over; reports a timeout.
    bool WaitIsOver();
    void Execute(const std::string& line);
    void Send(const std::u16string& text);
    void OnHeartbeatTimer();
    void NoteHostEnd();
    // Stops the heartbeat, waits for a started host to end, withdraws the
    // endpoints and destroys the window.
    void Finish();
    void PumpPending();
    void Note(const std::string& text);
    int MillisecondsSince(Clock::time_point start) const;

    ControllerOptions m_options;
    CLineQueue m_input;
    CHostProcess m_host;
    HWND m_window = 0;
    std::unique_ptr<LProcCommunIncept> m_receiver;
    std::unique_ptr<LProcCommunSend> m_sender;

    bool m_heartbeat = true;
    bool m_quit = false;
    bool m_failed = false;
    bool m_announced = false;
    bool m_hostEndNoted = false;
    int m_lineNumber = 0;
    int m_events = 0;
    int m_eventsTaken = 0;

    Wait m_wait = Wait::None;
    Clock::time_point m_waitStart;
    Clock::time_point m_deadline;
    int m_waitMs = 0;
};
