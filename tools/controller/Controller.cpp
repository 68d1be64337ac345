/*
 * Runs the sample controller. Run creates a window and both channel endpoints, starts the host,
 * and then alternates Advance with handling one window message until quit. Advance executes queued
 * lines and stops at a pending wait (announcement, time or page event). The wait's deadline is
 * enforced by a timer whose only job is to make GetMessage return. OnProcString records
 * announcements and events that WaitIsOver reads. Finish stops the heartbeat, waits for the host
 * to end while pumping messages, kills it if it must, and tears everything down. Every failure
 * sets m_failed, which becomes the exit code.
 */
#include "tools/controller/Controller.h"

#include "lib/base/text/LString.h"
#include "platform/win32/files/RuntimeDirectory.h"
#include "tools/controller/ControllerProtocol.h"

#include <algorithm>
#include <exception>
#include <thread>

namespace {

constexpr const char16_t* kWindowClass = u"SampleControllerWindow";
// The two timer ids let WM_TIMER tell the repeating heartbeat apart from the one-shot wait
// wake-up.
constexpr UINT_PTR kHeartbeatTimer = 1;
constexpr UINT_PTR kWaitTimer = 2;
// Posted by the input queue when lines arrive: the loop then looks at them.
constexpr UINT kWakeMessage = WM_USER + 100;

bool RegisterWindowClass(WNDPROC procedure)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = procedure;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kWindowClass;
    // A class that is already registered counts as success, so a second controller in the same
    // process can still make its window.
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

std::string Utf8(const std::u16string& text) { return std::string(LStringW(text).ToUTF8()); }

// Where this controller's named objects are, for a failed start: a host that
// uses another folder (another XDG_RUNTIME_DIR) never finds the channel.
std::string WhereNamedObjectsAre()
{
    const std::string folder = win32::UserRuntimeDirectoryPath();
    return " (the controller's named objects are in " + (folder.empty() ? std::string("no folder") : folder) + ")";
}

}  // namespace

CController::CController(ControllerOptions options) : m_options(std::move(options))
{
    // An empty host path is resolved once, at construction.
    if (m_options.hostPath.empty())
        m_options.hostPath = CHostProcess::DefaultPath();
}

CController::~CController()
{
    try {
        // The wake function is cleared first so input producers never post to a window that is
        // going away. DestroyWindow is skipped after Finish, because Finish sets m_window to 0.
        m_input.SetWake(nullptr);
        m_receiver.reset();
        m_sender.reset();
        if (m_window != 0)
            DestroyWindow(m_window);
    } catch (const std::exception& e) {
        Note(std::string("cleaning up failed: ") + e.what());
    }
}

int CController::Run()
{
    // Finish runs even when creation failed, so endpoints made before the failure are still
    // released.
    if (CreateWindowAndEndpoints()) {
        StartHost();
        while (!m_quit) {
            // Queued lines are handled before each blocking GetMessage. When Advance sets quit,
            // the loop ends without blocking, and a GetMessage result of 0 or less also ends it.
            Advance();
            if (m_quit)
                break;
            MSG msg;
            if (GetMessageW(&msg, 0, 0, 0) <= 0)
                break;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    Finish();
    return m_failed ? 1 : 0;
}

bool CController::CreateWindowAndEndpoints()
{
    if (!RegisterWindowClass(&CController::WindowProcedure)) {
        Note("cannot register the window class: error " + std::to_string(GetLastError()));
        m_failed = true;
        return false;
    }
    // this is passed as the creation parameter; WindowProcedure stores it when WM_NCCREATE
    // arrives.
    m_window = CreateWindowExW(0,
                               kWindowClass,
                               u"Sample controller",
                               WS_OVERLAPPED | WS_VISIBLE,
                               0,
                               0,
                               kWidth,
                               kHeight,
                               0,
                               nullptr,
                               nullptr,
                               this);
    if (m_window == 0) {
        Note("cannot create the controller's window (is an X display set?): error " + std::to_string(GetLastError()));
        m_failed = true;
        return false;
    }
    try {
        m_receiver = std::make_unique<LProcCommunIncept>(controller::kReceiveEndpoint, this, m_window);
        m_sender = std::make_unique<LProcCommunSend>(controller::kSendEndpoint);
    } catch (const std::exception& e) {
        Note(std::string("cannot open the channel: ") + e.what());
        m_failed = true;
        return false;
    }
    // The window handle is captured by value, and PostMessage only queues the wake message, so
    // producer threads never call into the controller. The message makes GetMessage return, and
    // Run then calls Advance.
    m_input.SetWake([window = m_window] { PostMessageW(window, kWakeMessage, 0, 0); });
    SetTimer(m_window, kHeartbeatTimer, kHeartbeatPeriodMs, nullptr);
    Note("window " + std::to_string(m_window) + " (" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
         ") receives on \"vorlane cef -Interface\"");
    return true;
}

void CController::StartHost()
{
    // If some host is already connected, no host is started and no announcement wait is set, so
    // commands run at once.
    if (m_sender->IsConnected()) {
        Note("a browser host is already running: not starting one");
        return;
    }
    std::string error;
    // A host that cannot start fails the run and quits it before any command is executed.
    if (!m_host.Start(m_options.hostPath, error)) {
        Note(error);
        m_failed = true;
        m_quit = true;
        return;
    }
    Note("started " + m_options.hostPath + " (pid " + std::to_string(m_host.Pid()) + ")");
    // Commands are held back until the announcement arrives or announceTimeoutMs (15000 by
    // default) has passed.
    m_wait = Wait::Announcement;
    m_waitStart = Clock::now();
    m_waitMs = m_options.announceTimeoutMs;
    m_deadline = m_waitStart + std::chrono::milliseconds(m_waitMs);
}

void CController::Advance()
{
    // Keeps executing lines until a wait is still pending, the queue is empty or closed, or quit
    // has been set.
    while (!m_quit) {
        if (m_wait != Wait::None) {
            if (!WaitIsOver()) {
                // The timer wakes the loop at the deadline at the latest.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
                // The timer is set again on each pass, and a leftover of 0 or less after rounding
                // becomes 1 ms, so the timer still fires and wakes the loop.
                SetTimer(m_window, kWaitTimer, static_cast<UINT>(std::max<long long>(left.count(), 1)), nullptr);
                return;
            }
            // The wait is over, so its timer is removed and does not fire later.
            KillTimer(m_window, kWaitTimer);
            m_wait = Wait::None;
            // A failed announcement sets quit, so no queued command runs after it.
            if (m_quit)
                return;
        }
        std::string line;
        switch (m_input.Pop(line)) {
        case CLineQueue::Take::Empty:
            return;
        case CLineQueue::Take::Closed:
            m_quit = true;
            return;
        case CLineQueue::Take::Line:
            Execute(line);
            break;
        }
    }
}

bool CController::WaitIsOver()
{
    const bool late = Clock::now() >= m_deadline;
    switch (m_wait) {
    case Wait::None:
        return true;
    case Wait::Time:
        return late;
    case Wait::Announcement:
        // The announcement is checked before the exit and the deadline, so one that has arrived
        // counts even if the host has since ended or the time is up.
        if (m_announced) {
            Note("the browser host announced itself after " + std::to_string(MillisecondsSince(m_waitStart)) + " ms");
            return true;
        }
        if (m_host.HasExited()) {
            NoteHostEnd();
            Note("the browser host ended before it announced itself" + WhereNamedObjectsAre());
        } else if (late) {
            Note("no announcement from the browser host within " + std::to_string(m_waitMs) + " ms" +
                 WhereNamedObjectsAre());
        } else {
            return false;
        }
        m_failed = true;
        m_quit = true;
        return true;
    case Wait::Event:
        // Each received event satisfies at most one wait-event. With 2 events received and none
        // taken, two waits end at once and a third waits for a new event.
        if (m_events > m_eventsTaken) {
            ++m_eventsTaken;
            Note("wait-event: event after " + std::to_string(MillisecondsSince(m_waitStart)) + " ms");
            return true;
        }
        if (!late)
            return false;
        Note("wait-event: no page event within " + std::to_string(m_waitMs) + " ms");
        // A timed-out wait-event fails the run but does not quit it, so later commands still run.
        m_failed = true;
        return true;
    }
    return true;
}

void CController::Execute(const std::string& line)
{
    // Every line is counted, skipped ones included, so an error names the line's position in the
    // input.
    ++m_lineNumber;
    ControllerCommand command;
    std::string error;
    switch (ParseControllerCommand(line, command, error)) {
    case ParseResult::Skip:
        return;
    case ParseResult::Error:
        // A bad line fails the run, but the commands after it are still carried out.
        Note("command " + std::to_string(m_lineNumber) + ": " + error);
        m_failed = true;
        return;
    case ParseResult::Command:
        break;
    }

    // Commands that map to a message for the host are sent; the rest are handled locally below.
    if (const std::optional<std::u16string> message = controller::MessageFor(command, m_window)) {
        Send(*message);
        return;
    }
    using Kind = ControllerCommand::Kind;
    switch (command.kind) {
    case Kind::StopHeartbeat:
        m_heartbeat = false;
        KillTimer(m_window, kHeartbeatTimer);
        Note("heartbeat stopped");
        break;
    case Kind::Wait:
    case Kind::WaitEvent:
        // Both kinds of wait start now and end at the deadline taken from the command's
        // milliseconds.
        m_wait = command.kind == Kind::Wait ? Wait::Time : Wait::Event;
        m_waitStart = Clock::now();
        m_waitMs = command.milliseconds;
        m_deadline = m_waitStart + std::chrono::milliseconds(m_waitMs);
        break;
    case Kind::Quit:
        m_quit = true;
        break;
    default:
        break;
    }
}

void CController::Send(const std::u16string& text)
{
    // With no host connected, the message is dropped with a note and the run does not fail.
    if (!m_sender->IsConnected()) {
        Note("no browser host is connected: " + Utf8(text) + " dropped");
        return;
    }
    Note("send " + Utf8(text));
    m_sender->SendString(text);
}

void CController::OnProcString(int, std::u16string text)
{
    // Every received message becomes an output line; an announcement sets m_announced and each
    // JSON event raises m_events for WaitIsOver.
    const controller::ReceivedMessage received = controller::DescribeReceived(text);
    if (m_options.output)
        m_options.output(received.line);
    if (received.command == controller::kProcessInit)
        m_announced = true;
    if (received.command == controller::kJsonEvent)
        ++m_events;
}

void CController::OnHeartbeatTimer()
{
    // The heartbeat is sent only while it is enabled and a host is connected. The same timer also
    // notices a host that ended during the run.
    if (m_heartbeat && m_sender && m_sender->IsConnected())
        m_sender->SendString(controller::HeartbeatMessage());
    if (m_host.Started() && m_host.HasExited())
        NoteHostEnd();
}

void CController::NoteHostEnd()
{
    // Host end is reported once, although the heartbeat timer, the announcement wait and Finish
    // can each report it.
    if (m_hostEndNoted)
        return;
    m_hostEndNoted = true;
    Note("the browser host (pid " + std::to_string(m_host.Pid()) + ") ended: " + m_host.ExitText());
}

void CController::Finish()
{
    // Heartbeats stop first, because the host ends only after they stop.
    m_heartbeat = false;
    if (m_window != 0) {
        KillTimer(m_window, kHeartbeatTimer);
        KillTimer(m_window, kWaitTimer);
    }
    if (m_host.Started()) {
        // The host windows live inside this window: it stays until the host
        // has closed them and ended.
        const Clock::time_point start = Clock::now();
        if (!m_host.HasExited()) {
            Note("heartbeat stopped; waiting for the browser host (pid " + std::to_string(m_host.Pid()) + ") to end");
        }
        const Clock::time_point deadline = start + std::chrono::milliseconds(m_options.exitTimeoutMs);
        // Messages are pumped while polling every 20 ms, so the host can close its windows inside
        // this one and its channel messages are still handled.
        while (!m_host.HasExited() && Clock::now() < deadline) {
            PumpPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!m_host.HasExited()) {
            Note("the browser host is still running after " + std::to_string(m_options.exitTimeoutMs) +
                 " ms: terminating it");
            // A host that outlived exitTimeoutMs is terminated with a 2000 ms grace, and the run
            // counts as failed.
            m_host.Terminate(2000);
            m_failed = true;
        }
        // Pumps once more to handle whatever the host sent before it ended.
        PumpPending();
        NoteHostEnd();
        Note("the browser host was gone " + std::to_string(MillisecondsSince(start)) +
             " ms after the heartbeat stopped");
    }
    // Teardown follows the same order as the destructor; m_window is reset so the destructor does
    // nothing more.
    m_input.SetWake(nullptr);
    m_receiver.reset();
    m_sender.reset();
    if (m_window != 0) {
        DestroyWindow(m_window);
        m_window = 0;
    }
}

void CController::PumpPending()
{
    MSG msg;
    // PeekMessage returns at once when nothing is queued, so this only drains pending messages and
    // never blocks.
    while (PeekMessageW(&msg, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

LRESULT CController::WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The controller pointer is stored on WM_NCCREATE; messages that come before it, while the
    // user data is still null, go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<CController*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    // Exceptions are caught here so none leaves the window procedure; the message is noted and
    // answered with 0.
    try {
        return self->OnMessage(hwnd, message, wParam, lParam);
    } catch (const std::exception& e) {
        self->Note(std::string("handling a window message failed: ") + e.what());
        return 0;
    }
}

LRESULT CController::OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == kHeartbeatTimer)
            OnHeartbeatTimer();
        // The wait timer only wakes the loop, which then looks at the wait.
        return 0;
    case kWakeMessage:
        // The wake message needs no work: its only purpose is to make GetMessage return so Run
        // calls Advance.
        return 0;
    case WM_CLOSE:
        // Closing the window ends the run as quit does; the window stays
        // until the host has ended.
        m_quit = true;
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void CController::Note(const std::string& text)
{
    if (m_options.note)
        m_options.note(text);
}

int CController::MillisecondsSince(Clock::time_point start) const
{
    // Elapsed time is truncated to whole milliseconds.
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}
