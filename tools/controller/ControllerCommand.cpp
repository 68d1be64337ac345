/*
 * Turns one line of the controller's command language into a ControllerCommand. The line is cut
 * into blank-separated words with their start offsets. The first word is looked up in a table of
 * verbs that says whether an object id and a text follow. The two wait verbs instead take a
 * millisecond count, checked against its range. Ids and texts are converted from UTF-8 to UTF-16
 * before they are stored, and the caller's command is written only after every check has passed.
 */
#include "tools/controller/ControllerCommand.h"

#include "lib/base/text/LString.h"

#include <charconv>
#include <string_view>
#include <vector>

namespace {

// Only space and tab separate words, so a CR or other whitespace inside a line stays part of a
// word.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The words of text, and where each one starts.
struct Words {
    // Views into the caller's text, valid only while that string lives; never empty.
    std::vector<std::string_view> words;
    // Parallel to words: starts[k] is the offset of words[k] in the text, which js uses to take
    // the rest of the line verbatim.
    std::vector<size_t> starts;
};

// Example: " js 7  a b" gives the words "js", "7", "a", "b" with starts 1, 4, 7, 9.
Words Split(std::string_view text)
{
    Words result;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        // Trailing blanks end the scan here, so no empty word is ever pushed.
        if (i == text.size())
            break;
        const size_t start = i;
        while (i < text.size() && !IsBlank(text[i]))
            ++i;
        result.words.push_back(text.substr(start, i - start));
        result.starts.push_back(start);
    }
    return result;
}

// The length is narrowed to int for LStringW::FromUTF8; lines reaching here come from the reader's
// 65536-byte limit or from program arguments.
std::u16string Wide(std::string_view utf8)
{
    LStringW text;
    text.FromUTF8(utf8.data(), static_cast<int>(utf8.size()));
    return std::u16string(text);
}

// A wait in milliseconds: decimal digits only, 0 to kMaxWaitMs.
bool ParseMilliseconds(std::string_view word, int& milliseconds)
{
    int value = 0;
    // from_chars accepts a leading '-' but no '+' or blanks. "-5" parses and is then refused by
    // value < 0, "1.5" stops at '.' and fails the end check, and "99999999999" reports
    // result_out_of_range.
    const auto [end, failure] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (failure != std::errc() || end != word.data() + word.size() || value < 0 || value > kMaxWaitMs) {
        return false;
    }
    // Written only on success, so a refused word never reaches the caller's value.
    milliseconds = value;
    return true;
}

struct Verb {
    std::string_view name;
    ControllerCommand::Kind kind;
    // The words after the verb: an object id first, then the text.
    bool takesId;
    // Only consulted when takesId is true; wait and wait-event are handled by their own cases and
    // ignore both flags.
    bool takesText;
};

// Looked up by exact, case-sensitive match of the first word, so "Open" is an unknown command.
constexpr Verb kVerbs[] = {
    {"open", ControllerCommand::Kind::Open, true, false},
    {"url", ControllerCommand::Kind::Url, true, true},
    {"js", ControllerCommand::Kind::Js, true, true},
    {"close", ControllerCommand::Kind::Close, true, false},
    {"init", ControllerCommand::Kind::Init, false, false},
    {"stop-heartbeat", ControllerCommand::Kind::StopHeartbeat, false, false},
    {"wait", ControllerCommand::Kind::Wait, false, false},
    {"wait-event", ControllerCommand::Kind::WaitEvent, false, false},
    {"quit", ControllerCommand::Kind::Quit, false, false},
};

}  // namespace

ParseResult ParseControllerCommand(const std::string& line, ControllerCommand& command, std::string& error)
{
    std::string_view text(line);
    // Only one trailing CR is dropped, so CRLF input works; a CR elsewhere stays in the text.
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    const Words split = Split(text);
    // front() is safe because Split never yields an empty word. Only the first word is checked, so
    // "#x" and "# x" are skipped but "open #1" is not.
    if (split.words.empty() || split.words[0].front() == '#')
        return ParseResult::Skip;

    const std::string_view name = split.words[0];
    const Verb* verb = nullptr;
    // There is no early break; the names are distinct, so at most one entry matches.
    for (const Verb& candidate : kVerbs) {
        if (candidate.name == name)
            verb = &candidate;
    }
    if (verb == nullptr) {
        error = "unknown command '" + std::string(name) + "'";
        return ParseResult::Error;
    }

    // Built in a local so that on any Error return the caller's command keeps its old value.
    ControllerCommand parsed;
    parsed.kind = verb->kind;
    // At least one word exists here, so the subtraction cannot wrap.
    const size_t arguments = split.words.size() - 1;
    switch (verb->kind) {
    case ControllerCommand::Kind::Wait:
        if (arguments != 1 || !ParseMilliseconds(split.words[1], parsed.milliseconds)) {
            error = "wait needs one number of milliseconds, 0 to " + std::to_string(kMaxWaitMs);
            return ParseResult::Error;
        }
        break;
    case ControllerCommand::Kind::WaitEvent:
        // Set before parsing, so "wait-event" alone waits 10000 ms while "wait-event 0" waits 0.
        parsed.milliseconds = kDefaultEventWaitMs;
        if (arguments > 1 || (arguments == 1 && !ParseMilliseconds(split.words[1], parsed.milliseconds))) {
            error = "wait-event takes at most one number of milliseconds, 0 to " + std::to_string(kMaxWaitMs);
            return ParseResult::Error;
        }
        break;
    default:
        // init, stop-heartbeat and quit end here.
        if (!verb->takesId) {
            if (arguments != 0) {
                error = std::string(name) + " takes no arguments";
                return ParseResult::Error;
            }
            break;
        }
        // open and close take exactly the id word.
        if (!verb->takesText) {
            if (arguments != 1) {
                error = std::string(name) + " needs exactly one object id";
                return ParseResult::Error;
            }
            parsed.objectId = Wide(split.words[1]);
            break;
        }
        // url and js end here. For js, three words are enough, and everything after the id belongs
        // to the script.
        if (arguments < 2) {
            error =
                std::string(name) + (verb->kind == ControllerCommand::Kind::Url ? " needs an object id and an address"
                                                                                : " needs an object id and a script");
            return ParseResult::Error;
        }
        parsed.objectId = Wide(split.words[1]);
        // For js, the script runs from the start of the third word to the line's end. "js 7  a  b"
        // keeps "a  b" with both blanks, and trailing blanks are kept as well.
        if (verb->kind == ControllerCommand::Kind::Url) {
            // An address holds no blanks; one that seems to is a mistake.
            if (arguments != 2) {
                error = "url needs an object id and one address without blanks";
                return ParseResult::Error;
            }
            parsed.text = Wide(split.words[2]);
        } else {
            // The script is the rest of the line as written, blanks included.
            parsed.text = Wide(text.substr(split.starts[2]));
        }
        break;
    }
    // The only write to the caller's command.
    command = std::move(parsed);
    return ParseResult::Command;
}
