// Work posted to one of the engine's threads.
#pragma once

#include "engine/CefBase.h"
#include "engine/CefTypes.h"

class CefTask : public virtual CefBase {
public:
    virtual void Execute(cef_thread_id_t threadId) = 0;
};
