#include "engine/core/EngineCore.h"

#include "lib/core/logging/GeneralLogger.h"
#include "engine/devtools/ProtocolMessage.h"
#include "platform/win32/x11/WindowLayer.h"
#include "platform/win32/x11/XErrorTrap.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace cef::detail {

namespace {

const char16_t* const kSource = u"Engine";

// The engine between start and the end of shutdown. Written under
// g_engineMutex; the UI thread reads it without the lock, as it is set
// before that thread starts and cleared after it has been joined.
std::mutex g_engineMutex;
Engine* g_engine = nullptr;
// Serialises start and shutdown.
std::mutex g_lifeMutex;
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
    const char* headless = std::getenv(Engine::kHeadlessVariable);
    if (headless != nullptr && std::strcmp(headless, "1") == 0)
        return false;
    win32::x11::InitializeXlib();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
    return true;
}

void RunGuarded(const char16_t* what, const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        Log(2, what, FromUtf8(e.what()));
    } catch (...) {
        Log(2, what, u"unknown exception");
    }
}

}  // namespace

Engine::Engine() : windows_(process_, *this) {}

Engine::~Engine()
{
    if (eventFd_ >= 0)
        close(eventFd_);
}

// ---- Start and shutdown ---------------------------------------------------------

bool Engine::Start(const CefSettings& settings, CefRefPtr<CefApp> application)
{
    std::lock_guard life(g_lifeMutex);
    {
        std::lock_guard lock(g_engineMutex);
        if (g_engine != nullptr) {
            Log(2, u"CefInitialize", u"The engine is already running");
            return false;
        }
    }
    if (settings.size != sizeof(CefSettings)) {
        Log(2, u"CefInitialize", u"Settings of size " + LStringW(static_cast<unsigned long>(settings.size)) +
                                     u" refused; expected " + LStringW(static_cast<unsigned long>(sizeof(CefSettings))));
        return false;
    }

    std::unique_ptr<Engine> engine(new Engine());
    ChromiumLaunchOptions options;
    engine->visible_ = options.visible = VisibleModeWanted();
    options.executable = ToUtf8(settings.executable_path);
    options.locale = ToUtf8(settings.locale);
    if (settings.log_severity != LOGSEVERITY_DISABLE)
        options.logFile = ToUtf8(settings.log_file);
    try {
        options.proxyServer = ProxyServerFor(application);
    } catch (const std::exception& e) {
        Log(2, u"CefInitialize", u"The proxy handler failed: " + FromUtf8(e.what()));
    }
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
        g_engine = raw;
    }
    try {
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
    engine.release();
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
    if (OnUIThread()) {
        Log(2, u"cef_shutdown", u"Called on the engine's own thread; ignored");
        return;
    }
    {
        std::lock_guard lock(engine->queueMutex_);
        engine->accepting_ = false;
        Work marker;
        marker.shutdownMarker = true;
        engine->queue_.push_back(std::move(marker));
    }
    engine->Wake();
    engine->thread_.join();
    engine->process_.Shutdown(R"({"id":2147483647,"method":"Browser.close"})", ChromiumProcess::kDefaultExitWaitMs);
    {
        std::lock_guard lock(g_engineMutex);
        g_engine = nullptr;
    }
    delete engine;
}

// ---- Work from any thread -----------------------------------------------------

bool Engine::Enqueue(Work work)
{
    {
        std::lock_guard lock(queueMutex_);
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
    if (OnUIThread()) {
        RunGuarded(kSource, work);
        return true;
    }
    return Post(std::move(work));
}

bool Engine::OnUIThread()
{
    pid_t ui = g_uiThreadId.load(std::memory_order_acquire);
    return ui != 0 && ui == gettid();
}

Engine& Engine::Current()
{
    return *g_engine;
}

// ---- The UI thread ----------------------------------------------------------------

void Engine::Run()
{
    g_uiThreadId.store(gettid(), std::memory_order_release);
    if (visible_ && !windows_.Open())
        Log(2, kSource, u"The display could not be opened for the pages' windows");
    Send(CefString(), "Browser.getVersion", ParamsBuilder(),
         [this](LJSON* result, const std::string& error) { OnHandshake(result, error); });
    for (;;) {
        // A failure on one turn (an allocation, say) is logged and the loop
        // goes on: the thread serves every browser and the shutdown.
        try {
            if (RunTurn())
                break;
        } catch (const std::exception& e) {
            Log(2, kSource, u"The engine's thread met an error: " + FromUtf8(e.what()));
        } catch (...) {
            Log(2, kSource, u"The engine's thread met an unknown error");
        }
    }
    RunGuarded(kSource, [this] { CloseAllForShutdown(); });
    g_uiThreadId.store(0, std::memory_order_release);
}

bool Engine::RunTurn()
{
    if (RunQueued())
        return true;
    ReadPipe();
    if (!dead_ && !process_.Pipe().IsOpen())
        MarkGone();
    int timeoutMs = -1;
    if (visible_)
        timeoutMs = windows_.Turn();
    if (!ready_ && !dead_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(handshakeDeadline_ -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            MarkDead("Chromium did not answer within " + std::to_string(kHandshakeTimeoutMs / 1000) + " s");
            return false;
        }
        timeoutMs = static_cast<int>(left.count());
    }
    PumpWindowMessages();
    WaitForInput(timeoutMs);
    return false;
}

bool Engine::RunQueued()
{
    uint64_t count;
    ssize_t got = read(eventFd_, &count, sizeof count);
    (void)got;  // EAGAIN when nothing was signalled
    std::deque<Work> batch;
    {
        std::lock_guard lock(queueMutex_);
        batch.swap(queue_);
    }
    while (!batch.empty()) {
        Work work = std::move(batch.front());
        batch.pop_front();
        if (work.shutdownMarker)
            return true;  // nothing can have been queued behind the marker
        if (work.task.get() != nullptr)
            RunGuarded(u"CefTask::Execute", [&work] { work.task->Execute(TID_UI); });
        else if (work.function)
            RunGuarded(kSource, work.function);
    }
    return false;
}

void Engine::PumpWindowMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, 0, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

void Engine::WaitForInput(int timeoutMs)
{
    DevToolsPipe& pipe = process_.Pipe();
    pollfd fds[6];
    nfds_t count = 0;
    fds[count++] = {eventFd_, POLLIN, 0};
    int readIndex = -1;
    int writeIndex = -1;
    if (pipe.ReadFd() >= 0) {
        readIndex = static_cast<int>(count);
        fds[count++] = {pipe.ReadFd(), POLLIN, 0};
    }
    if (pipe.HasPendingWrites() && pipe.WriteFd() >= 0) {
        writeIndex = static_cast<int>(count);
        fds[count++] = {pipe.WriteFd(), POLLOUT, 0};
    }
    win32::detail::ThreadState& thread = win32::detail::ThreadState::Current();
    fds[count++] = {thread.queue->wakeFd(), POLLIN, 0};
    if (win32::x11::Connection* connection = thread.openConnection()) {
        if (!connection->broken()) {
            if (XPending(connection->display()) > 0)
                timeoutMs = 0;
            fds[count++] = {connection->fd(), POLLIN, 0};
        }
    }
    if (visible_ && windows_.Fd() >= 0 && count < sizeof fds / sizeof fds[0]) {
        // A press held by the click-to-focus grab waits for its replay: it
        // must not sit in the queue while the loop sleeps.
        if (windows_.HasQueuedEvents())
            timeoutMs = 0;
        fds[count++] = {windows_.Fd(), POLLIN, 0};
    }
    if (poll(fds, count, timeoutMs) <= 0)
        return;
    if (writeIndex >= 0 && (fds[writeIndex].revents & (POLLOUT | POLLERR | POLLHUP)) != 0)
        pipe.FlushAvailable();
    (void)readIndex;  // the loop reads the pipe on every turn
}

void Engine::ReadPipe()
{
    DevToolsPipe& pipe = process_.Pipe();
    if (!pipe.IsOpen())
        return;
    std::vector<std::string> messages;
    pipe.ReadAvailable(messages);
    // Each message on its own: one that fails leaves the others to be read.
    for (const std::string& message : messages)
        RunGuarded(kSource, [&] { Dispatch(message); });
}

void Engine::Dispatch(const std::string& text)
{
    LJSON doc;
    std::string why;
    if (!ParseProtocolMessage(text, doc, &why)) {
        Log(2, kSource, u"A DevTools message was refused: " + FromUtf8(why));
        return;
    }
    if (LJSON* id = Member(&doc, "id")) {
        long long value = (id->GetType() & 0xFF) == jtNumber ? id->AsInt64() : 0;
        auto it = value > 0 && value <= INT_MAX ? replies_.find(static_cast<int>(value)) : replies_.end();
        if (it == replies_.end())
            return;  // a command whose reply nobody waits for
        ReplyHandler handler = std::move(it->second);
        replies_.erase(it);
        if (LJSON* error = Member(&doc, "error")) {
            std::string message = ToUtf8(StringMember(error, "message"));
            handler(nullptr, message.empty() ? std::string("error") : message);
            return;
        }
        LJSON* result = Member(&doc, "result");
        if (result == nullptr || (result->GetType() & 0xFF) != jtObject)
            handler(nullptr, "a reply without a result");
        else
            handler(result, std::string());
        return;
    }
    CefString method = StringMember(&doc, "method");
    if (method.empty())
        return;
    LJSON* params = Member(&doc, "params");
    if (params != nullptr && (params->GetType() & 0xFF) != jtObject)
        params = nullptr;
    DispatchEvent(StringMember(&doc, "sessionId"), method, params);
}

void Engine::DispatchEvent(const CefString& session, const CefString& method, LJSON* params)
{
    if (session.empty()) {
        if (method == u"Target.targetCreated" && visible_) {
            windows_.OnTargetCreated(params, [this](const CefString& targetId) {
                for (const CefRefPtr<EngineBrowser>& browser : browsers_) {
                    if (browser->TargetId() == targetId)
                        return true;
                }
                return false;
            });
        } else if (method == u"Target.attachedToTarget") {
            LJSON* info = Member(params, "targetInfo");
            if (StringMember(info, "type") == u"shared_worker")
                AssignSharedWorker(StringMember(params, "sessionId"), StringMember(info, "targetId"),
                                   StringMember(info, "url"));
        } else if (method == u"Target.detachedFromTarget") {
            CefString detached = StringMember(params, "sessionId");
            auto it = sessions_.find(detached);
            if (it != sessions_.end()) {
                CefRefPtr<EngineBrowser> browser(it->second);
                browser->OnDetached(detached);
            }
        }
        return;
    }
    auto it = sessions_.find(session);
    if (it == sessions_.end())
        return;
    CefRefPtr<EngineBrowser> browser(it->second);
    browser->OnEvent(session, method, params);
}

void Engine::OnHandshake(LJSON* result, const std::string& error)
{
    if (result == nullptr) {
        MarkDead("Chromium refused its first command: " + error);
        return;
    }
    if (IsLogLevelEnabled(1))
        Log(0, kSource, u"Chromium answered: " + LStringW(StringMember(result, "product")));
    // Shared workers belong to no page, so no page's session attaches them:
    // the browser's own does, and holds each until its headers are set.
    Send(CefString(), "Target.setAutoAttach", [](LJSON& p) {
        p.Item("autoAttach")->SetBool(true);
        p.Item("waitForDebuggerOnStart")->SetBool(true);
        p.Item("flatten")->SetBool(true);
        p.Item("filter")->AddArrayItem()->Item("type")->SetString("shared_worker");
    });
    if (!visible_) {
        BecomeReady();
        return;
    }
    // Visible mode: the launcher's target is found and attached, and its
    // window parked out of sight.
    windows_.Begin([this] { BecomeReady(); }, [this](const std::string& why) { MarkDead(why); });
}

void Engine::BecomeReady()
{
    ready_ = true;
    std::vector<CefRefPtr<EngineBrowser>> waiting;
    waiting.swap(waiting_);
    for (CefRefPtr<EngineBrowser>& browser : waiting)
        browser->Start();
}

void Engine::MarkGone()
{
    // The pipe closes as the process ends: it is reaped at once, so no
    // zombie stays while the host shuts down.
    std::string how;
    if (process_.ReapIfExited(kReapWaitMs)) {
        const int status = process_.ExitStatus();
        if (WIFSIGNALED(status))
            how = " (killed by signal " + std::to_string(WTERMSIG(status)) + ")";
        else if (WIFEXITED(status))
            how = " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    }
    std::string error = process_.Pipe().Error();
    MarkDead("Chromium has gone" + how + (error.empty() ? std::string() : ": " + error));
}

bool Engine::HasDied()
{
    std::lock_guard lock(g_engineMutex);
    return g_engine != nullptr && g_engine->died_.load(std::memory_order_acquire);
}

void Engine::MarkDead(const std::string& why)
{
    if (dead_)
        return;
    dead_ = true;
    died_.store(true, std::memory_order_release);
    Log(2, kSource, FromUtf8(why));
    replies_.clear();
    DropPendingAndCloseBrowsers();
}

void Engine::DropPendingAndCloseBrowsers()
{
    waiting_.clear();
    windows_.DropPending();
    // A copy: each browser's close takes it out of browsers_.
    std::vector<CefRefPtr<EngineBrowser>> browsers = browsers_;
    for (CefRefPtr<EngineBrowser>& browser : browsers)
        browser->FinishClose();
}

void Engine::CloseAllForShutdown()
{
    DropPendingAndCloseBrowsers();
    browsers_.clear();
    sessions_.clear();
    views_.clear();
    replies_.clear();
}

// ---- Browsers ---------------------------------------------------------------------

int Engine::Send(const CefString& session, const char* method, const ParamsBuilder& params, ReplyHandler onReply)
{
    DevToolsPipe& pipe = process_.Pipe();
    if (dead_ || !pipe.IsOpen())
        return 0;
    int id = nextId_;
    nextId_ = nextId_ >= INT_MAX - 1 ? 1 : nextId_ + 1;
    LJSON doc;
    doc.Item("id")->SetInt(id);
    if (!session.empty())
        doc.Item("sessionId")->SetString(session);
    doc.Item("method")->SetString(method);
    LJSON* paramsNode = doc.Item("params");
    paramsNode->SetType(jtObject);
    if (params)
        params(*paramsNode);
    if (!pipe.Send(doc.ToStringA())) {
        Log(2, kSource, u"A DevTools command could not be sent: " + FromUtf8(pipe.Error()));
        return 0;
    }
    if (onReply)
        replies_[id] = std::move(onReply);
    return id;
}

void Engine::StartBrowser(CefRefPtr<EngineBrowser> browser)
{
    if (dead_)
        return;
    if (!ready_)
        waiting_.push_back(std::move(browser));
    else
        browser->Start();
}

void Engine::AddBrowser(EngineBrowser* browser, HWND view)
{
    browsers_.emplace_back(browser);
    if (view != 0)
        views_[view] = browser;
}

void Engine::RemoveBrowser(EngineBrowser* browser)
{
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = it->second == browser ? sessions_.erase(it) : std::next(it);
    for (auto it = views_.begin(); it != views_.end();)
        it = it->second == browser ? views_.erase(it) : std::next(it);
    for (auto it = browsers_.begin(); it != browsers_.end(); ++it) {
        if (it->get() == browser) {
            browsers_.erase(it);  // may delete the browser
            break;
        }
    }
}

void Engine::ForgetWindow(HWND view)
{
    views_.erase(view);
}

EngineBrowser* Engine::FindByWindow(HWND view) const
{
    auto it = views_.find(view);
    return it == views_.end() ? nullptr : it->second;
}

namespace {

// The scheme, host and port of an address ("" when it has none).
CefString OriginOfUrl(const CefString& url)
{
    const size_t scheme = url.find(u"://");
    if (scheme == CefString::npos)
        return CefString();
    const size_t path = url.find(u'/', scheme + 3);
    return url.substr(0, path);
}

}  // namespace

void Engine::AssignSharedWorker(const CefString& session, const CefString& targetId, const CefString& url)
{
    // An attach that was asked for is reported as well as answered.
    if (session.empty() || sessions_.count(session) != 0)
        return;
    const CefString origin = OriginOfUrl(url);
    EngineBrowser* owner = nullptr;
    for (const CefRefPtr<EngineBrowser>& browser : browsers_) {
        if (browser->SessionId().empty())
            continue;
        if (owner == nullptr)
            owner = browser.get();
        if (!origin.empty() && OriginOfUrl(browser->MainFrameUrl()) == origin) {
            owner = browser.get();
            break;
        }
    }
    if (owner != nullptr) {
        CefRefPtr<EngineBrowser> keep(owner);
        owner->AdoptSharedWorker(session, targetId);
        return;
    }
    // No page is left to serve it: it runs on without our headers.
    Send(session, "Runtime.runIfWaitingForDebugger", ParamsBuilder());
    Send(CefString(), "Target.detachFromTarget", [&](LJSON& p) { p.Item("sessionId")->SetString(session); });
}

void Engine::HandOverSharedWorker(const CefString& session, const CefString& targetId)
{
    UnregisterSession(session);
    Send(CefString(), "Target.detachFromTarget", [&](LJSON& p) { p.Item("sessionId")->SetString(session); });
    bool anyBrowser = false;
    for (const CefRefPtr<EngineBrowser>& browser : browsers_)
        anyBrowser = anyBrowser || !browser->SessionId().empty();
    if (!anyBrowser || dead_)
        return;
    Send(
        CefString(), "Target.attachToTarget",
        [&](LJSON& p) {
            p.Item("targetId")->SetString(targetId);
            p.Item("flatten")->SetBool(true);
        },
        [this, targetId](LJSON* result, const std::string&) {
            const CefString again = StringMember(result, "sessionId");
            if (!again.empty())
                AssignSharedWorker(again, targetId, CefString());
        });
}

void Engine::RegisterSession(const CefString& session, EngineBrowser* browser)
{
    sessions_[session] = browser;
}

void Engine::UnregisterSession(const CefString& session)
{
    sessions_.erase(session);
}

}  // namespace cef::detail
