/*
 * Checks the controller's wire format in both directions. MessageFor and the single-message
 * builders turn commands into compact JSON held as UTF-16. DescribeReceived turns whatever the
 * host sends into a command number and one printable line. Texts are compared as UTF-8 through
 * Utf8 from wide_text.h, so the expected JSON can be written as plain literals, and one test loads
 * the built messages back with LJSON to show that escaping survives the round trip.
 */
#include "tools/controller/ControllerProtocol.h"
#include "tests/support/wide_text.h"

#include "lib/core/json/LJSON.h"
#include "lib/base/text/LString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace controller;
using Kind = ControllerCommand::Kind;

using testsupport::Utf8;

// Builds a command from a kind and an optional id and text, leaving the other fields at their
// defaults.
ControllerCommand Command(Kind kind, std::u16string id = u"", std::u16string text = u"")
{
    ControllerCommand command;
    command.kind = kind;
    command.objectId = std::move(id);
    command.text = std::move(text);
    return command;
}

TEST(ControllerProtocolTest, CommandsSendCompactJsonWithIdsAsStrings)
{
    const struct {
        ControllerCommand command;
        HWND parent;
        std::string json;
    } cases[] = {
        {Command(Kind::Init), 5, R"({"command":200})"},
        {Command(Kind::Open, u"1"), 2097153, R"({"command":201,"objectid":"1","HWND":2097153})"},
        // Window ids use all 32 bits; they travel unsigned.
        {Command(Kind::Open, u"A1"), 0xFFFFFFFFu, R"({"command":201,"objectid":"A1","HWND":4294967295})"},
        {Command(Kind::Close, u"7"), 5, R"({"command":202,"objectid":"7"})"},
        {Command(Kind::Url, u"1", u"file:///tmp/a b/demo.html?x=\"y\""),
         5,
         R"({"command":203,"objectid":"1","url":"file:///tmp/a b/demo.html?x=\"y\""})"},
        {Command(Kind::Js, u"1", u"answer(\"a\\b\")\n\tx\x01"),
         5,
         R"({"command":204,"objectid":"1","jsCode":"answer(\"a\\b\")\n\tx\u0001"})"},
        {Command(Kind::Js, u"标识", u"answer('你好')"),
         5,
         "{\"command\":204,\"objectid\":\"标识\",\"jsCode\":\"answer('你好')\"}"},
    };
    for (const auto& c : cases) {
        // An empty optional would mean the kind sends nothing, which only the local kinds in
        // LocalCommandsSendNothing may do.
        const std::optional<std::u16string> message = MessageFor(c.command, c.parent);
        ASSERT_TRUE(message.has_value()) << c.json;
        EXPECT_EQ(Utf8(*message), c.json);
    }
    EXPECT_EQ(Utf8(HeartbeatMessage()), R"({"command":205})");
}

TEST(ControllerProtocolTest, TheHostReadsBackWhatWasSent)
{
    // Read as the browser host reads its commands: ids and texts as strings,
    // the window from the low 32 bits of a 64-bit integer.
    const std::u16string script = u"tell({\"q\":\"\\\\\"}); // 你好\r\n\x7f";
    LJSON document;
    // The script mixes escaped quotes, a backslash, non-ASCII text, CR LF and DEL. Matching the
    // loaded jsCode against it shows that building and reading back are inverses.
    ASSERT_TRUE(document.Load(ExecuteJsMessage(u"A b", script)));
    EXPECT_EQ(document.Find("command")->AsInt(), kExecuteJs);
    EXPECT_EQ(std::u16string(document.Find("objectid")->AsString()), u"A b");
    EXPECT_EQ(std::u16string(document.Find("jsCode")->AsString()), script);

    LJSON open;
    // 0xFEDCBA98 has its top bit set, so the value survives only if it is written unsigned and
    // read back by keeping the low 32 bits of the 64-bit integer.
    ASSERT_TRUE(open.Load(OpenMessage(u"9", 0xFEDCBA98u)));
    EXPECT_EQ(static_cast<uint32_t>(open.Find("HWND")->AsInt64()), 0xFEDCBA98u);
}

TEST(ControllerProtocolTest, LocalCommandsSendNothing)
{
    // These kinds are handled inside the controller itself, so MessageFor must yield no message
    // for any of them.
    for (Kind kind : {Kind::StopHeartbeat, Kind::Wait, Kind::WaitEvent, Kind::Quit}) {
        EXPECT_FALSE(MessageFor(Command(kind), 5).has_value()) << static_cast<int>(kind);
    }
}

TEST(ControllerProtocolTest, EveryReceivedMessageIsOneNamedLine)
{
    // Command 200 must print as comCefProcessInit and 206 as comJSONEvent. Anything else, 205
    // included, prints as message, and the command is 0 when none can be read. Newline, CR, tab
    // and other control characters, C1 ones included, print as JSON-style escapes, so that one
    // message is always one line.
    const struct {
        std::u16string text;
        int command;
        std::string line;
    } cases[] = {
        {u"{\"command\":200,\"processid\":4242}", 200, "comCefProcessInit {\"command\":200,\"processid\":4242}"},
        {u"{\"command\":206,\"objectid\":\"1\",\"data\":\"{\\\"command\\\":1}\"}",
         206,
         "comJSONEvent {\"command\":206,\"objectid\":\"1\",\"data\":\"{\\\"command\\\":1}\"}"},
        // Read as the host reads: keys in any case, numbers as text.
        {u"{\"COMMAND\":\"206\"}", 206, "comJSONEvent {\"COMMAND\":\"206\"}"},
        {u"{\"command\":205}", 205, "message {\"command\":205}"},
        {u"not json", 0, "message not json"},
        {u"", 0, "message "},
        // One line whatever the text holds; UTF-8 out, a lone surrogate
        // replaced.
        {u"{\"command\":206,\n\"data\":\"\u4f60\u597d\"}\r\t\x01\x7f",
         206,
         "comJSONEvent {\"command\":206,\\n\"data\":\"你好\"}\\r\\t\\u0001\\u007f"},
        {u"x\xd800y", 0, "message x\xEF\xBF\xBDy"},
        // Terminal controls show as text: ESC, CSI in its C1 form.
        {u"a\x1b[2Jb\x9b"
         u"1mc\xa0",
         0,
         "message a\\u001b[2Jb\\u009b1mc\xC2\xA0"},
    };
    for (const auto& c : cases) {
        const ReceivedMessage received = DescribeReceived(c.text);
        EXPECT_EQ(received.command, c.command) << c.line;
        EXPECT_EQ(received.line, c.line);
    }
}

}  // namespace
