// What the browser's units share: the calls into the application's
// handlers, which must never end the engine's thread.
#pragma once

#include "lib/core/logging/GeneralLogger.h"
#include "engine/devtools/ProtocolMessage.h"

#include <exception>

namespace cef::detail {

// Runs a handler's call; what it throws is logged under what.
template <class Call>
void Guarded(const char16_t* what, Call&& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        Log(2, what, FromUtf8(e.what()));
    } catch (...) {
        Log(2, what, u"unknown exception");
    }
}

}  // namespace cef::detail
