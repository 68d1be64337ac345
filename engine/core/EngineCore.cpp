/*
 * Runs the engine's life. Start checks the settings, chooses headless or visible mode, launches
 * Chromium and starts the UI thread, which handshakes over DevTools and then loops over queued
 * work until a shutdown marker; Stop queues that marker, joins the thread, closes Chromium and
 * deletes the engine. Other threads reach the UI thread only through Post and PostTask, which push
 * Work onto queue_ under queueMutex_ and bump an eventfd to wake the loop. g_lifeMutex serialises
 * Start and Stop, while g_engineMutex guards the global pointer that Post, PostTask and HasDied
 * read.
 */
#include "engine/core/EngineCore.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/logging/LogGuard.h"
#include "engine/devtools/ProtocolMessage.h"
#include "platform/win32/x11/WindowLayer.h"
#include "platform/win32/x11/XErrorTrap.h"
#include "engine/LogSources.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace cef::detail {

namespace {

// The engine between start and the end of shutdown. Written under
// g_engineMutex; the UI thread reads it without the lock, as it is set
// before that thread starts and cleared after it has been joined.
std::mutex g_engineMutex;
Engine* g_engine = nullptr;
// Serialises start and shutdown.
std::mutex g_lifeMutex;
// The kernel thread id of the running UI thread, 0 while none runs; OnUIThread compares it with
// gettid.
std::atomic<pid_t> g_uiThreadId{0};

// The proxy switch from the application's answer for a typical address.
std::string ProxyServerFor(const CefRefPtr<CefApp>& application)
{
    if (application.get() == nullptr)
        return std::string();
    CefRefPtr<CefProxyHandler> handler = application->GetProxyHandler();
    if (handler.get() == nullptr)
        return std::string();
    CefProxyInfo info;
    // The handler is asked once, for a sample http address, and its answer serves the whole
    // launch; only a named, non-empty proxy list becomes a switch.
    handler->GetProxyForUrl(u"http://example.com/", info);
    if (info.proxyType == PROXY_TYPE_NAMED && !info.proxyList.empty())
        return ToUtf8(info.proxyList);
    if (info.proxyType == PROXY_TYPE_PAC_STRING)
        Log(2, u"CefInitialize", u"A proxy script answer is not supported; addresses are fetched directly");
    return std::string();
}

// Visible pages whenever a display can be reached, unless the setting asks
// for headless ones.
bool VisibleModeWanted()
{
    // Only the exact value "1" forces headless mode; any other value still lets a reachable
    // display choose visible pages.
    const char* headless = std::getenv(Engine::kHeadlessVariable);
    if (headless != nullptr && std::strcmp(headless, "1") == 0)
        return false;
    win32::x11::InitializeXlib();
    // The connection is opened and closed at once, only to probe whether the default display is
    // reachable.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace

void Engine::RunGuarded(const char16_t* what, const std::function<void()>& work)
{
    RunLogged(what, work, [what](const std::exception& e) { Log(2, what, FromUtf8(e.what())); });
}

Engine::Engine() : windows_(process_, *this) {}

Engine::~Engine()
{
    if (eventFd_ >= 0)
        close(eventFd_);
}

// ---- Start and shutdown ---------------------------------------------------------

bool Engine::Start(const CefSettings& settings, CefRefPtr<CefApp> application)
{
    // g_lifeMutex is held through the whole start so that a concurrent Stop never meets a
    // half-made engine; g_engineMutex is taken only briefly around g_engine.
    std::lock_guard life(g_lifeMutex);
    {
        std::lock_guard lock(g_engineMutex);
        if (g_engine != nullptr) {
            Log(2, u"CefInitialize", u"The engine is already running");
            return false;
        }
    }
    // Any mismatch between the caller's settings size and this build's CefSettings is refused
    // before anything is made.
    if (settings.size != sizeof(CefSettings)) {
        Log(2,
            u"CefInitialize",
            u"Settings of size " + LStringW(static_cast<unsigned long>(settings.size)) + u" refused; expected " +
                LStringW(static_cast<unsigned long>(sizeof(CefSettings))));
        return false;
    }

    // Every failure return before the release below lets the unique_ptr delete the half-made
    // engine.
    std::unique_ptr<Engine> engine(new Engine());
    ChromiumLaunchOptions options;
    // The mode is settled before launch and kept both in the options, for Chromium's switches, and
    // in the engine, for its windows.
    engine->visible_ = options.visible = VisibleModeWanted();
    options.executable = ToUtf8(settings.executable_path);
    options.locale = ToUtf8(settings.locale);
    // With logging disabled logFile stays empty, so Chromium's output goes to the null device.
    if (settings.log_severity != LOGSEVERITY_DISABLE)
        options.logFile = ToUtf8(settings.log_file);
    try {
        // A throwing proxy handler is logged and the launch goes on without a proxy.
        options.proxyServer = ProxyServerFor(application);
    } catch (const std::exception& e) {
        Log(2, u"CefInitialize", u"The proxy handler failed: " + FromUtf8(e.what()));
    }
    // Non-blocking so that Wake never stalls on a full counter, close-on-exec so that Chromium
    // does not inherit it.
    engine->eventFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (engine->eventFd_ < 0) {
        Log(2, u"CefInitialize", u"The engine's task queue could not be made");
        return false;
    }
    // Chromium's windows are taken as they are made, from its first on: the
    // root is watched before it starts.
    if (engine->visible_)
        engine->windows_.Open();
    std::string error;
    if (!engine->process_.Launch(options, &error)) {
        Log(2, u"CefInitialize", u"Chromium could not be started: " + FromUtf8(error));
        return false;
    }
    engine->windows_.SetOwner(static_cast<long>(engine->process_.Pid()));
    if (IsLogLevelEnabled(1))
        Log(0, u"CefInitialize", engine->visible_ ? u"Pages are drawn inside their windows" : u"Pages run headless");
    if (engine->process_.SandboxDisabled())
        Log(0, u"CefInitialize", u"Running as root: Chromium runs without its sandbox");
    engine->app_ = application;
    engine->locale_ = settings.locale;
    engine->accepting_ = true;
    engine->handshakeDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandshakeTimeoutMs);

    Engine* raw = engine.get();
    {
        std::lock_guard lock(g_engineMutex);
        // g_engine is published before the thread starts, because the UI thread reads it without
        // the lock.
        g_engine = raw;
    }
    try {
        // If the thread cannot start, g_engine is withdrawn and Chromium shut down before the
        // unique_ptr deletes the engine.
        raw->thread_ = std::thread([raw] { raw->Run(); });
    } catch (const std::exception& e) {
        {
            std::lock_guard lock(g_engineMutex);
            g_engine = nullptr;
        }
        raw->process_.Shutdown();
        Log(2, u"CefInitialize", u"The engine's thread could not be started: " + FromUtf8(e.what()));
        return false;
    }
    // From here g_engine owns it: Engine::Stop deletes it.
    static_cast<void>(engine.release());
    return true;
}

void Engine::Stop()
{
    std::lock_guard life(g_lifeMutex);
    Engine* engine;
    {
        std::lock_guard lock(g_engineMutex);
        engine = g_engine;
    }
    if (engine == nullptr)
        return;
    // Stop joins the UI thread, so a call from that thread would wait on itself; it is refused
    // instead.
    if (OnUIThread()) {
        Log(2, u"cef_shutdown", u"Called on the engine's own thread; ignored");
        return;
    }
    {
        std::lock_guard lock(engine->queueMutex_);
        // accepting_ turns false in the same locked step that queues the marker, so no work can be
        // queued behind it.
        engine->accepting_ = false;
        Work marker;
        marker.shutdownMarker = true;
        engine->queue_.push_back(std::move(marker));
    }
    engine->Wake();
    engine->thread_.join();
    // Chromium is asked to close only after the join, when no browser code runs any more, with id
    // 2147483647, and is given kDefaultExitWaitMs to exit.
    engine->process_.Shutdown(R"({"id":2147483647,"method":"Browser.close"})", ChromiumProcess::kDefaultExitWaitMs);
    {
        std::lock_guard lock(g_engineMutex);
        g_engine = nullptr;
    }
    // g_engine is cleared before the delete, so Post, PostTask and HasDied, which check it under
    // g_engineMutex, never reach a freed engine.
    delete engine;
}

// ---- Work from any thread -----------------------------------------------------

bool Engine::Enqueue(Work work)
{
    {
        std::lock_guard lock(queueMutex_);
        // Once shutdown has begun, work is refused and the caller gets false.
        if (!accepting_)
            return false;
        queue_.push_back(std::move(work));
    }
    Wake();
    return true;
}

void Engine::Wake()
{
    uint64_t one = 1;
    ssize_t written = write(eventFd_, &one, sizeof one);
    (void)written;  // a full counter still wakes the loop
}

bool Engine::Post(std::function<void()> work)
{
    // g_engineMutex is held through Enqueue so that Stop cannot delete the engine between the
    // check and the push.
    std::lock_guard lock(g_engineMutex);
    if (g_engine == nullptr)
        return false;
    Work item;
    item.function = std::move(work);
    return g_engine->Enqueue(std::move(item));
}

bool Engine::PostTask(CefRefPtr<CefTask> task)
{
    if (task.get() == nullptr)
        return false;
    std::lock_guard lock(g_engineMutex);
    if (g_engine == nullptr)
        return false;
    Work item;
    item.task = std::move(task);
    return g_engine->Enqueue(std::move(item));
}

bool Engine::RunOnUI(std::function<void()> work)
{
    // On the UI thread the work runs at once, guarded; elsewhere it is queued, and false means no
    // engine or a shutdown under way.
    if (OnUIThread()) {
        RunGuarded(kEngineSource, work);
        return true;
    }
    return Post(std::move(work));
}

bool Engine::OnUIThread()
{
    pid_t ui = g_uiThreadId.load(std::memory_order_acquire);
    // A stored 0 means no UI thread, so no thread matches before Run starts or after it ends.
    return ui != 0 && ui == gettid();
}

bool Engine::HasDied()
{
    std::lock_guard lock(g_engineMutex);
    return g_engine != nullptr && g_engine->died_.load(std::memory_order_acquire);
}

// Valid only while an engine exists; it reads g_engine without the lock, as the UI thread may.
Engine& Engine::Current() { return *g_engine; }

// ---- The UI thread ----------------------------------------------------------------

void Engine::Run()
{
    // Set first, so OnUIThread holds for everything this thread runs, the handshake reply
    // included.
    g_uiThreadId.store(gettid(), std::memory_order_release);
    if (visible_ && !windows_.Open())
        Log(2, kEngineSource, u"The display could not be opened for the pages' windows");
    // The first message on the pipe is Browser.getVersion; OnHandshake receives its result or
    // error text.
    Send(CefString(), "Browser.getVersion", ParamsBuilder(), [this](LJSON* result, const std::string& error) {
        OnHandshake(result, error);
    });
    for (;;) {
        // A failure on one turn (an allocation, say) is logged and the loop
        // goes on: the thread serves every browser and the shutdown.
        try {
            // Only a true from RunTurn ends the loop; an exception merely ends the current turn.
            if (RunTurn())
                break;
        } catch (const std::exception& e) {
            Log(2, kEngineSource, u"The engine's thread met an error: " + FromUtf8(e.what()));
        } catch (...) {
            Log(2, kEngineSource, u"The engine's thread met an unknown error");
        }
    }
    // Browsers are closed before the thread id is cleared, so their closing code still counts as
    // running on the UI thread.
    RunGuarded(kEngineSource, [this] { CloseAllForShutdown(); });
    g_uiThreadId.store(0, std::memory_order_release);
}

}  // namespace cef::detail
