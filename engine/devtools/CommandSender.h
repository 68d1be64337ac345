// Sending DevTools commands: what a part of the engine needs to talk to
// Chromium without knowing the engine's loop (the engine implements it).
#pragma once

#include "lib/core/json/LJSON.h"
#include "engine/CefBase.h"

#include <functional>
#include <string>

namespace cef::detail {

// A command's answer: its "result" object, or the error's text (result is
// then nullptr). Handlers run on the UI thread.
using ReplyHandler = std::function<void(LJSON* result, const std::string& error)>;
// Fills a command's "params" object.
using ParamsBuilder = std::function<void(LJSON& params)>;

class CommandSender {
public:
    virtual ~CommandSender() = default;

    // Sends a command on a session ("" for the browser itself); the reply,
    // if asked for, reaches onReply later. Returns the id, 0 when the pipe is
    // dead or the message is refused. UI thread only.
    virtual int Send(const CefString& session, const char* method, const ParamsBuilder& params,
                     ReplyHandler onReply = ReplyHandler()) = 0;
};

}  // namespace cef::detail
