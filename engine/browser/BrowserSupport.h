// What the browser's units share: the calls into the application's
// handlers, which must never end the engine's thread.
#pragma once

#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/logging/LogGuard.h"
#include "engine/devtools/ProtocolMessage.h"

#include <exception>

namespace cef::detail {

// Runs a handler's call; what it throws is logged under what (a
// std::exception with its UTF-8 what() text).
template <class Call>
void Guarded(const char16_t* what, Call&& call)
{
    RunLogged(what, call, [what](const std::exception& e) { Log(2, what, FromUtf8(e.what())); });
}

}  // namespace cef::detail
