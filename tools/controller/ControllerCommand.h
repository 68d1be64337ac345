// The sample controller's command language: one command a line.
//
//   open ID          show object ID in the controller's window
//   url ID URL       load URL in object ID
//   js ID CODE       run CODE (the rest of the line) in object ID's page
//   close ID         remove object ID's window
//   init             ask the browser host for its process id
//   stop-heartbeat   send no more heartbeats (the host then ends by itself)
//   wait MS          let MS milliseconds pass
//   wait-event [MS]  wait for the next page event not already waited for,
//                    at most MS milliseconds (default 10000)
//   quit             stop the heartbeat, wait for a started host to end, leave
//
// Words are separated by blanks or tabs; blank lines and lines whose first
// word starts with '#' are skipped. IDs are taken as written (case counts).
// Lines are UTF-8.
#pragma once

#include <string>

struct ControllerCommand {
    enum class Kind { Open, Url, Js, Close, Init, StopHeartbeat, Wait, WaitEvent, Quit };

    Kind kind = Kind::Quit;
    // open, url, js, close.
    std::u16string objectId;
    // The address of url, the script of js.
    std::u16string text;
    // wait, wait-event.
    int milliseconds = 0;
};

enum class ParseResult { Command, Skip, Error };

// The longest wait a line may ask for: one hour.
constexpr int kMaxWaitMs = 3600000;
constexpr int kDefaultEventWaitMs = 10000;

// Reads one line (a trailing CR is ignored). On Error, error says what is
// wrong and command is left alone.
ParseResult ParseControllerCommand(const std::string& line, ControllerCommand& command, std::string& error);
