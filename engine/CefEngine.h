// The browser engine's process-wide calls: start-up, tasks for its UI
// thread, and shutdown.
//
// CefInitialize starts Chromium (from the calling thread, which should live as
// long as the engine: the main thread) and the engine's UI thread, and
// returns without waiting for Chromium to answer; browsers asked for before it
// has answered are made once it does. A failed start returns false, logs one
// error, and leaves the engine uninitialised: every later call is ignored.
#pragma once

#include "engine/CefApp.h"
#include "engine/CefTask.h"
#include "engine/CefTypes.h"

// The engine's build revision: 832.
int cef_build_revision();

// False, with an error logged, when settings.size is not sizeof(CefSettings),
// the engine is already running, or Chromium cannot be started.
bool CefInitialize(const CefSettings& settings, CefRefPtr<CefApp> application);

// Runs the tasks already posted, closes the remaining browsers (DoClose,
// OnBeforeClose), ends Chromium (asked first, then terminated, then killed),
// joins the UI thread and deletes Chromium's profile folder. Does nothing
// when the engine is not running. Call it from the thread that called
// CefInitialize, never from the UI thread.
void cef_shutdown();

// True once the running engine has lost Chromium (its process died, or it
// never answered): the engine has closed every browser, reaped Chromium and
// logged the error, and does no page work any more; only cef_shutdown is left
// to call. False when the engine is not running.
bool cef_engine_has_died();

// The multi-threaded engine has no message loop of the caller's to end:
// nothing happens.
void cef_quit_message_loop();

// True when the calling thread is the engine's threadId thread. Only TID_UI
// exists.
bool cef_currently_on(cef_thread_id_t threadId);

// Queues task to run on threadId (only TID_UI), after the tasks posted before
// it; the engine holds a reference until it has run. False, with the task
// released, before start-up, after shutdown has begun, or for another thread.
bool cef_post_task(cef_thread_id_t threadId, CefRefPtr<CefTask> task);
