// The texts the sample controller exchanges with the browser host: the JSON
// commands it sends, and the one output line it prints for each message it
// receives.
#pragma once

#include "platform/win32/types/Types.h"
#include "tools/controller/ControllerCommand.h"

#include <optional>
#include <string>

namespace controller {

// Endpoints: the controller receives on the first and sends on the second.
inline constexpr const char16_t* kReceiveEndpoint = u"vorlane cef -Interface";
inline constexpr const char16_t* kSendEndpoint = u"vorlane cef -Process";

// Command numbers of the messages.
inline constexpr int kProcessInit = 200;
inline constexpr int kProcessOpen = 201;
inline constexpr int kProcessClose = 202;
inline constexpr int kOpenUrl = 203;
inline constexpr int kExecuteJs = 204;
inline constexpr int kHeartbeat = 205;
inline constexpr int kJsonEvent = 206;

// Compact JSON, members in this order; object ids always travel as strings.
std::u16string InitMessage();                                                                 // {"command":200}
std::u16string OpenMessage(const std::u16string& objectId, HWND parent);                      // 201, "objectid", "HWND"
std::u16string CloseMessage(const std::u16string& objectId);                                  // 202, "objectid"
std::u16string OpenUrlMessage(const std::u16string& objectId, const std::u16string& url);     // 203, "url"
std::u16string ExecuteJsMessage(const std::u16string& objectId, const std::u16string& code);  // 204, "jsCode"
std::u16string HeartbeatMessage();                                                            // {"command":205}

// The message a command sends (parent is the window that open names); none
// for the commands that only act inside the controller.
std::optional<std::u16string> MessageFor(const ControllerCommand& command, HWND parent);

// A received message as read by its "command" member.
struct ReceivedMessage {
    int command = 0;
    // The UTF-8 output line: the message's name ("comCefProcessInit",
    // "comJSONEvent", or "message" for anything else), a blank and the text
    // as received, with control characters (C0, DEL, C1) written as JSON
    // escapes so that it stays one line and a terminal shows it as text.
    std::string line;
};

ReceivedMessage DescribeReceived(const std::u16string& text);

}  // namespace controller
