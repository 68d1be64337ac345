// The engine's protocol traffic on its UI thread: commands sent, replies and
// events dispatched (events to the browser whose session they name), the
// handshake, and the end of a Chromium that has gone.
#include "engine/core/EngineCore.h"

#include "lib/core/logging/GeneralLogger.h"
#include "engine/devtools/ProtocolMessage.h"
#include "engine/LogSources.h"

#include <sys/wait.h>

#include <climits>

namespace cef::detail {

// ---- Commands, replies and events -------------------------------------------------

int Engine::Send(const CefString& session, const char* method, const ParamsBuilder& params, ReplyHandler onReply)
{
    // Nothing is sent once the engine is dead or the pipe has closed, and the 0 returned is never
    // a real id.
    DevToolsPipe& pipe = process_.Pipe();
    if (dead_ || !pipe.IsOpen())
        return 0;
    int id = nextId_;
    // Ids wrap back to 1 before reaching INT_MAX, so they stay positive and fit the int range that
    // Dispatch accepts. For example, id INT_MAX-1 is sent and the next command gets 1.
    nextId_ = nextId_ >= INT_MAX - 1 ? 1 : nextId_ + 1;
    LJSON doc;
    doc.Item("id")->SetInt(id);
    if (!session.empty())
        doc.Item("sessionId")->SetString(session);
    doc.Item("method")->SetString(method);
    LJSON* paramsNode = doc.Item("params");
    // "params" is always sent as an object, even when no builder is given.
    paramsNode->SetType(jtObject);
    if (params)
        params(*paramsNode);
    // pipe.Send can succeed while bytes are still queued. The handler is stored only after
    // success, so a refused command leaves no entry that nothing will ever answer.
    if (!pipe.Send(doc.ToStringA())) {
        Log(2, kEngineSource, u"A DevTools command could not be sent: " + FromUtf8(pipe.Error()));
        return 0;
    }
    if (onReply)
        replies_[id] = std::move(onReply);
    return id;
}

void Engine::Dispatch(const std::string& text)
{
    LJSON doc;
    std::string why;
    if (!ParseProtocolMessage(text, doc, &why)) {
        Log(2, kEngineSource, u"A DevTools message was refused: " + FromUtf8(why));
        return;
    }
    // A message with an "id" is a reply. One without it is an event.
    if (LJSON* id = Member(&doc, "id")) {
        long long value = (id->GetType() & 0xFF) == jtNumber ? id->AsInt64() : 0;
        // The range check comes before the cast so a large id cannot truncate onto a real one, and
        // a non-numeric id becomes 0, which is never issued.
        auto it = value > 0 && value <= INT_MAX ? replies_.find(static_cast<int>(value)) : replies_.end();
        if (it == replies_.end())
            return;  // a command whose reply nobody waits for
        // The handler is taken out and erased before it runs, so it may send new commands, or the
        // engine may die inside it, without touching a stale entry.
        ReplyHandler handler = std::move(it->second);
        replies_.erase(it);
        if (LJSON* error = Member(&doc, "error")) {
            std::string message = ToUtf8(StringMember(error, "message"));
            // An error reply never reaches the handler with an empty error text.
            handler(nullptr, message.empty() ? std::string("error") : message);
            return;
        }
        LJSON* result = Member(&doc, "result");
        // A reply without an object result is passed on as an error, so handlers only ever see an
        // object or nullptr.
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
    // A non-object "params" is dropped, so event handlers receive an object or nullptr.
    if (params != nullptr && (params->GetType() & 0xFF) != jtObject)
        params = nullptr;
    DispatchEvent(StringMember(&doc, "sessionId"), method, params);
}

void Engine::DispatchEvent(const CefString& session, const CefString& method, LJSON* params)
{
    if (session.empty()) {
        // Only in visible mode: the lambda tells the window adopter whether a target already
        // belongs to a live browser.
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
            // Only shared workers are handed on here. Page sessions reach sessions_ elsewhere.
            if (StringMember(info, "type") == u"shared_worker")
                AssignSharedWorker(
                    StringMember(params, "sessionId"), StringMember(info, "targetId"), StringMember(info, "url"));
        } else if (method == u"Target.detachedFromTarget") {
            CefString detached = StringMember(params, "sessionId");
            auto it = sessions_.find(detached);
            if (it != sessions_.end()) {
                // sessions_ holds raw pointers, so a reference keeps the browser alive for the
                // whole call.
                CefRefPtr<EngineBrowser> browser(it->second);
                browser->OnDetached(detached);
            }
        }
        return;
    }
    // Events for a session no browser has registered are dropped.
    auto it = sessions_.find(session);
    if (it == sessions_.end())
        return;
    CefRefPtr<EngineBrowser> browser(it->second);
    browser->OnEvent(session, method, params);
}

void Engine::OnHandshake(LJSON* result, const std::string& error)
{
    // If the first command fails, the engine is dead before any browser has started.
    if (result == nullptr) {
        MarkDead("Chromium refused its first command: " + error);
        return;
    }
    if (IsLogLevelEnabled(1))
        Log(0, kEngineSource, u"Chromium answered: " + LStringW(StringMember(result, "product")));
    // Shared workers belong to no page, so no page's session attaches them:
    // the browser's own does, and holds each until its headers are set.
    Send(CefString(), "Target.setAutoAttach", [](LJSON& p) {
        p.Item("autoAttach")->SetBool(true);
        p.Item("waitForDebuggerOnStart")->SetBool(true);
        p.Item("flatten")->SetBool(true);
        p.Item("filter")->AddArrayItem()->Item("type")->SetString("shared_worker");
    });
    // A headless engine is ready at once. A visible one waits for the window adopter to call back
    // with success or a reason to die.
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
    // ready_ is set and waiting_ emptied before any Start runs, so the loop walks a local list
    // that the starts cannot change.
    std::vector<CefRefPtr<EngineBrowser>> waiting;
    waiting.swap(waiting_);
    for (CefRefPtr<EngineBrowser>& browser : waiting)
        browser->Start();
}

// ---- Chromium's end -------------------------------------------------------------

void Engine::MarkGone()
{
    // The pipe closes as the process ends: it is reaped at once, so no
    // zombie stays while the host shuts down.
    std::string how;
    // The wait is bounded by kReapWaitMs. The status is described only when the process was
    // reaped, so a SIGKILL adds " (killed by signal 9)".
    if (process_.ReapIfExited(kReapWaitMs)) {
        const int status = process_.ExitStatus();
        if (WIFSIGNALED(status))
            how = " (killed by signal " + std::to_string(WTERMSIG(status)) + ")";
        else if (WIFEXITED(status))
            how = " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    }
    // The pipe's own error, if any, is appended as the cause.
    std::string error = process_.Pipe().Error();
    MarkDead("Chromium has gone" + how + (error.empty() ? std::string() : ": " + error));
}

void Engine::MarkDead(const std::string& why)
{
    // Only the first reason is logged, and the browsers close only once.
    if (dead_)
        return;
    dead_ = true;
    // The release store pairs with the reads of other threads that ask HasDied.
    died_.store(true, std::memory_order_release);
    Log(2, kEngineSource, FromUtf8(why));
    // Pending reply handlers are discarded without being called.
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
    // After the browsers have closed, the maps are emptied so no raw pointer outlives the
    // shutdown.
    browsers_.clear();
    sessions_.clear();
    views_.clear();
    replies_.clear();
}

}  // namespace cef::detail
