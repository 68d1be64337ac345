/*
 * Builds the JSON texts the controller sends to the browser host, and turns each received text
 * into a printable line. Every outgoing message is an LJSON document with a command number, then
 * for object commands the object id and at most one string member. For open, the parent window
 * handle is added as a 64-bit integer instead. MessageFor maps a parsed command onto one of these
 * builders. DescribeReceived reads the "command" member to pick a name and escapes control
 * characters, so the text prints as one line.
 */
#include "tools/controller/ControllerProtocol.h"

#include "lib/core/json/LJSON.h"

#include <cstdio>

namespace controller {

namespace {

// "command", "objectid" and, when member is given, that member's text.
std::u16string ForObject(int command, const std::u16string& objectId, const char* member = nullptr,
                         const std::u16string& text = std::u16string())
{
    LJSON document;
    document.Item("command")->SetInt(command);
    document.Item("objectid")->SetString(objectId);
    // The member is added only when named, so CloseMessage carries just command and objectid.
    if (member != nullptr)
        document.Item(member)->SetString(text);
    return std::u16string(document.ToString());
}

std::u16string CommandOnly(int command)
{
    LJSON document;
    document.Item("command")->SetInt(command);
    return std::u16string(document.ToString());
}

}  // namespace

std::u16string InitMessage() { return CommandOnly(kProcessInit); }

std::u16string HeartbeatMessage() { return CommandOnly(kHeartbeat); }

std::u16string OpenMessage(const std::u16string& objectId, HWND parent)
{
    LJSON document;
    document.Item("command")->SetInt(kProcessOpen);
    document.Item("objectid")->SetString(objectId);
    // The handle travels as a JSON number, not a string, unlike the object id.
    document.Item("HWND")->SetInt64(static_cast<long long>(parent));
    return std::u16string(document.ToString());
}

std::u16string CloseMessage(const std::u16string& objectId) { return ForObject(kProcessClose, objectId); }

std::u16string OpenUrlMessage(const std::u16string& objectId, const std::u16string& url)
{
    return ForObject(kOpenUrl, objectId, "url", url);
}

std::u16string ExecuteJsMessage(const std::u16string& objectId, const std::u16string& code)
{
    return ForObject(kExecuteJs, objectId, "jsCode", code);
}

std::optional<std::u16string> MessageFor(const ControllerCommand& command, HWND parent)
{
    using Kind = ControllerCommand::Kind;
    // These four kinds act only inside the controller and produce no message.
    switch (command.kind) {
    case Kind::Open:
        return OpenMessage(command.objectId, parent);
    case Kind::Url:
        return OpenUrlMessage(command.objectId, command.text);
    case Kind::Js:
        return ExecuteJsMessage(command.objectId, command.text);
    case Kind::Close:
        return CloseMessage(command.objectId);
    case Kind::Init:
        return InitMessage();
    case Kind::StopHeartbeat:
    case Kind::Wait:
    case Kind::WaitEvent:
    case Kind::Quit:
        break;
    }
    return std::nullopt;
}

ReceivedMessage DescribeReceived(const std::u16string& text)
{
    ReceivedMessage received;
    {
        LJSON document;
        // Empty text is not loaded; when loading fails too, command stays 0 and the name stays
        // "message".
        if (!text.empty() && document.Load(text))
            received.command = document.Find("command")->AsInt();
    }
    const char* name = "message";
    if (received.command == kProcessInit)
        name = "comCefProcessInit";
    if (received.command == kJsonEvent)
        name = "comJSONEvent";

    // Control characters (C0, DEL and C1) are written as escapes: the text
    // comes from any process of the user, and a terminal would act on them.
    std::u16string shown;
    // Works on UTF-16 units, so surrogate pairs pass through untouched and become one UTF-8
    // character at the end.
    for (const char16_t unit : text) {
        if (unit == u'\n') {
            shown += u"\\n";
        } else if (unit == u'\r') {
            shown += u"\\r";
        } else if (unit == u'\t') {
            shown += u"\\t";
        } else if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(unit));
            // Every escaped value is at most 0x9F, so snprintf writes exactly six characters plus
            // the terminator into the 8-byte buffer.
            shown.append(escaped, escaped + 6);
        } else {
            shown += unit;
        }
    }
    received.line = name;
    received.line += ' ';
    received.line += LStringW(shown).ToUTF8();
    return received;
}

}  // namespace controller
