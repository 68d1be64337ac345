// sample_controller [--host PATH] [COMMAND...]
//
// Drives the browser host: starts it (PATH, by default ../../app/browser_host
// from this executable's directory) unless one is already running, and
// carries out the commands, one per argument, or one per line of standard
// input when no command is given (see ControllerCommand.h). Every message
// from the host is printed as one line on standard output; what the
// controller does goes to standard error.
#include "tools/controller/Controller.h"
#include "tools/controller/InputReader.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

void Usage(FILE* to)
{
    std::fputs("usage: sample_controller [--host PATH] [COMMAND...]\n"
               "Commands (one per argument, else one per line of standard input):\n"
               "  open ID | url ID URL | js ID CODE | close ID | init | stop-heartbeat\n"
               "  wait MS | wait-event [MS] | quit\n",
               to);
}

void WriteLine(FILE* to, const std::string& prefix, const std::string& line)
{
    std::fwrite(prefix.data(), 1, prefix.size(), to);
    std::fwrite(line.data(), 1, line.size(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

}  // namespace

int main(int argc, char** argv)
{
    ControllerOptions options;
    std::vector<std::string> commands;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help") {
            Usage(stdout);
            return 0;
        }
        if (argument == "--host") {
            if (i + 1 == argc) {
                Usage(stderr);
                return 2;
            }
            options.hostPath = argv[++i];
            continue;
        }
        if (commands.empty() && argument.rfind("--", 0) == 0) {
            std::fprintf(stderr, "sample_controller: unknown option %s\n", argument.c_str());
            Usage(stderr);
            return 2;
        }
        // Commands are checked before anything starts.
        ControllerCommand command;
        std::string error;
        if (ParseControllerCommand(argument, command, error) == ParseResult::Error) {
            std::fprintf(stderr, "sample_controller: argument %d: %s\n", i, error.c_str());
            return 2;
        }
        commands.push_back(argument);
    }

    options.output = [](const std::string& line) { WriteLine(stdout, "", line); };
    options.note = [](const std::string& line) { WriteLine(stderr, "sample_controller: ", line); };
    CController controller(options);
    std::unique_ptr<CInputReader> reader;
    if (commands.empty()) {
        reader = std::make_unique<CInputReader>(STDIN_FILENO, controller.Input());
    } else {
        for (std::string& command : commands)
            controller.Input().Push(std::move(command));
        controller.Input().Close();
    }
    const int status = controller.Run();
    // The reader stops before the controller goes.
    reader.reset();
    return status;
}
