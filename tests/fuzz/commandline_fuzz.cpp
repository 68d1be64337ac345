// The command-line splitter (win32::SplitCommandLine) over any text, and the
// quoting beside it (QuoteCommandLineArgument, QuoteCommandLineProgram),
// whose output the splitter must give back. The input is UTF-16LE units.
//
// Beyond not failing: the arguments of any line join, each quoted, into a
// line that splits back to the same arguments whenever the program has a
// command-line form; and pieces of the input taken as arguments (cut at
// U+0001) survive the same trip.
#include "platform/win32/process/CommandLineArgs.h"
#include "tests/fuzz/fuzz_support.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// The line of the arguments, or nothing when the program has no form.
std::optional<std::u16string> LineOf(const std::vector<std::u16string>& arguments)
{
    std::optional<std::u16string> line = win32::QuoteCommandLineProgram(arguments[0]);
    if (!line)
        return line;
    for (size_t i = 1; i < arguments.size(); ++i)
        *line += u" " + win32::QuoteCommandLineArgument(arguments[i]);
    return line;
}

void CheckTrip(const std::vector<std::u16string>& arguments)
{
    if (arguments.empty())
        return;
    const std::optional<std::u16string> line = LineOf(arguments);
    if (line)
        FUZZ_CHECK(win32::SplitCommandLine(*line) == arguments);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string units = fuzzsupport::Utf16Units(std::string(reinterpret_cast<const char*>(data), size));
    CheckTrip(win32::SplitCommandLine(units));

    std::vector<std::u16string> pieces(1);
    for (const char16_t unit : units) {
        if (unit == u'\x01')
            pieces.emplace_back();
        else
            pieces.back().push_back(unit);
    }
    CheckTrip(pieces);
    return 0;
}
