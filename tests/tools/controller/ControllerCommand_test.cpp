/*
 * Checks ParseControllerCommand, which reads one text line into a ControllerCommand and returns
 * Command, Skip or Error. Each test walks a table of lines through a fresh command and error
 * string, so a failing row names its own line. Together they fix the exact error texts. They also
 * show that skipped and rejected lines leave the command's fields as they were, and how UTF-8
 * input reaches the UTF-16 id and text fields.
 */
#include "tools/controller/ControllerCommand.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = ControllerCommand::Kind;

// One row of the accepted-line table: the raw input and every field the parsed command must carry.
// Fields a kind does not use are expected empty or zero.
struct GoodLine {
    std::string line;
    Kind kind;
    std::u16string objectId;
    std::u16string text;
    int milliseconds;
};

TEST(ControllerCommandTest, LinesBecomeCommands)
{
    // Blanks and tabs separate words, and leading blanks and a trailing carriage return are
    // dropped. open and url must not keep trailing blanks, but js keeps everything after its id
    // verbatim, trailing blanks included. wait 3600000 must equal kMaxWaitMs, the top of the
    // accepted range, and a bare wait-event takes kDefaultEventWaitMs.
    const GoodLine cases[] = {
        {"open 1", Kind::Open, u"1", u"", 0},
        {"  open\tA1  ", Kind::Open, u"A1", u"", 0},
        {"open a\r", Kind::Open, u"a", u"", 0},
        {"close 7", Kind::Close, u"7", u"", 0},
        {"url 1 http://127.0.0.1:8080/a?b=c&d", Kind::Url, u"1", u"http://127.0.0.1:8080/a?b=c&d", 0},
        {"url 1 file:///tmp/demo.html\r", Kind::Url, u"1", u"file:///tmp/demo.html", 0},
        // The script is the rest of the line, inner and trailing blanks kept.
        {"js 1 answer(\"a  b\")", Kind::Js, u"1", u"answer(\"a  b\")", 0},
        {"js\tx\t  f( 1 ,2 );  ", Kind::Js, u"x", u"f( 1 ,2 );  ", 0},
        {"js 1 # not a comment", Kind::Js, u"1", u"# not a comment", 0},
        // UTF-8 arrives as UTF-16; ids keep their case.
        {"js 标识 answer('你好')", Kind::Js, u"标识", u"answer('你好')", 0},
        {"open Ab", Kind::Open, u"Ab", u"", 0},
        {"init", Kind::Init, u"", u"", 0},
        {"stop-heartbeat", Kind::StopHeartbeat, u"", u"", 0},
        {"quit", Kind::Quit, u"", u"", 0},
        {"wait 0", Kind::Wait, u"", u"", 0},
        {"wait 3000", Kind::Wait, u"", u"", 3000},
        {"wait 3600000", Kind::Wait, u"", u"", kMaxWaitMs},
        {"wait-event", Kind::WaitEvent, u"", u"", kDefaultEventWaitMs},
        {"wait-event 250", Kind::WaitEvent, u"", u"", 250},
    };
    for (const GoodLine& c : cases) {
        ControllerCommand command;
        std::string error;
        // ASSERT rather than EXPECT: a line that fails to parse stops the test here, with the
        // parser's own error text printed next to it.
        ASSERT_EQ(ParseControllerCommand(c.line, command, error), ParseResult::Command) << c.line << ": " << error;
        EXPECT_EQ(command.kind, c.kind) << c.line;
        EXPECT_EQ(command.objectId, c.objectId) << c.line;
        EXPECT_EQ(command.text, c.text) << c.line;
        EXPECT_EQ(command.milliseconds, c.milliseconds) << c.line;
    }
}

TEST(ControllerCommandTest, BlankLinesAndCommentsAreSkipped)
{
    // Empty, blank-only and '#'-led lines must be skipped, including a '#' after leading blanks. A
    // '#' later in a js line is script text, as the table above shows.
    for (const char* line : {"", "   ", "\t", "\r", "# a comment", "   #open 1", "#"}) {
        ControllerCommand command;
        // Preset so the check below proves that a skipped line writes nothing into the command.
        command.objectId = u"untouched";
        std::string error;
        EXPECT_EQ(ParseControllerCommand(line, command, error), ParseResult::Skip) << '"' << line << '"';
        EXPECT_EQ(command.objectId, u"untouched");
    }
}

TEST(ControllerCommandTest, BadLinesSayWhatIsWrongAndChangeNothing)
{
    // Command names are case-sensitive and must match whole words. wait accepts only plain decimal
    // digits from 0 to 3600000, so a sign, hex, a unit, overflow or an extra word all give the
    // same message.
    const std::pair<std::string, std::string> cases[] = {
        {"Open 1", "unknown command 'Open'"},
        {"opens 1", "unknown command 'opens'"},
        {"open", "open needs exactly one object id"},
        {"open 1 2", "open needs exactly one object id"},
        {"close", "close needs exactly one object id"},
        {"url 1", "url needs an object id and an address"},
        {"url 1 http://a b", "url needs an object id and one address without blanks"},
        {"js 1", "js needs an object id and a script"},
        {"js", "js needs an object id and a script"},
        {"init now", "init takes no arguments"},
        {"quit 0", "quit takes no arguments"},
        {"stop-heartbeat 1", "stop-heartbeat takes no arguments"},
        {"wait", "wait needs one number of milliseconds, 0 to 3600000"},
        {"wait -1", "wait needs one number of milliseconds, 0 to 3600000"},
        {"wait 3600001", "wait needs one number of milliseconds, 0 to 3600000"},
        {"wait 99999999999999999999", "wait needs one number of milliseconds, 0 to 3600000"},
        {"wait 12ms", "wait needs one number of milliseconds, 0 to 3600000"},
        {"wait +5", "wait needs one number of milliseconds, 0 to 3600000"},
        {"wait 0x10", "wait needs one number of milliseconds, 0 to 3600000"},
        {"wait 1 2", "wait needs one number of milliseconds, 0 to 3600000"},
        {"wait-event x", "wait-event takes at most one number of milliseconds, 0 to 3600000"},
        {"wait-event 1 2", "wait-event takes at most one number of milliseconds, 0 to 3600000"},
    };
    for (const auto& [line, message] : cases) {
        ControllerCommand command;
        // A rejected line must not half-fill the command: the preset id has to survive.
        command.objectId = u"untouched";
        std::string error;
        EXPECT_EQ(ParseControllerCommand(line, command, error), ParseResult::Error) << line;
        EXPECT_EQ(error, message) << line;
        EXPECT_EQ(command.objectId, u"untouched") << line;
    }
}

TEST(ControllerCommandTest, InvalidUtf8IsReplacedNotDropped)
{
    ControllerCommand command;
    std::string error;
    // The literal is split so that the hex escape ends at the 0xFF byte and does not take in the
    // 'b'. That byte can never start a UTF-8 sequence, yet the line must still parse, with one
    // U+FFFD in its place.
    ASSERT_EQ(ParseControllerCommand("js 1 a\xff"
                                     "b",
                                     command,
                                     error),
              ParseResult::Command);
    EXPECT_EQ(command.text, u"a\uFFFDb");
}

}  // namespace
