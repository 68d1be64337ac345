// The engine's process-wide calls (engine/CefEngine.h), carried out by the
// engine's core; the interface at engine/ holds headers only, so that nothing
// there depends on what lies below it.
#include "engine/CefEngine.h"

#include "engine/core/EngineCore.h"

using cef::detail::Engine;

int cef_build_revision() { return 832; }

bool CefInitialize(const CefSettings& settings, CefRefPtr<CefApp> application)
{
    return Engine::Start(settings, std::move(application));
}

void cef_shutdown() { Engine::Stop(); }

bool cef_engine_has_died() { return Engine::HasDied(); }

void cef_quit_message_loop() {}

bool cef_currently_on(cef_thread_id_t threadId) { return threadId == TID_UI && Engine::OnUIThread(); }

bool cef_post_task(cef_thread_id_t threadId, CefRefPtr<CefTask> task)
{
    if (threadId != TID_UI)
        return false;
    return Engine::PostTask(std::move(task));
}
