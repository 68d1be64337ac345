/*
 * Turns one command-line text into an argument vector and back again. SplitCommandLine reads the
 * program with its own rules, where quotes delimit it and backslashes are plain, and then reads
 * each later argument with a quoting flag and backslash runs. QuoteCommandLineArgument and
 * QuoteCommandLineProgram produce text that SplitCommandLine turns back into the same string, so
 * any change to the splitting rules must be matched in both quoting functions. The functions share
 * no state.
 */
#include "platform/win32/process/CommandLineArgs.h"

namespace win32 {

namespace {

// Only space and tab separate arguments; newlines and other whitespace stay inside an argument.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line)
{
    std::vector<std::u16string> arguments;
    size_t i = 0;
    const size_t n = line.size();

    // The program: quotes delimit it, backslashes are plain characters.
    while (i < n && IsBlank(line[i]))
        ++i;
    // An empty or all-blank line yields no arguments at all, not one empty program.
    if (i >= n)
        return arguments;
    std::u16string program;
    if (line[i] == u'"') {
        ++i;
        while (i < n && line[i] != u'"')
            program += line[i++];
        // With no closing quote the program runs to the end of the line. Text right after the
        // closing quote starts the next argument, because the loop below skips only blanks: "a b"c
        // gives the program a b and the argument c.
        if (i < n)
            ++i;  // the closing quote ends the program
    } else {
        while (i < n && !IsBlank(line[i]))
            program += line[i++];
    }
    arguments.push_back(std::move(program));

    for (;;) {
        while (i < n && IsBlank(line[i]))
            ++i;
        if (i >= n)
            break;
        std::u16string argument;
        bool quoted = false;
        // An unclosed quote keeps the argument going, blanks included, to the end of the line.
        while (i < n && (quoted || !IsBlank(line[i]))) {
            if (line[i] == u'\\') {
                size_t backslashes = 0;
                while (i < n && line[i] == u'\\') {
                    ++backslashes;
                    ++i;
                }
                // For example, three backslashes and a quote give 3/2 = 1 backslash and, since 3
                // is odd, a literal quote; four give two backslashes and leave the quote to toggle
                // quoting.
                if (i < n && line[i] == u'"') {
                    argument.append(backslashes / 2, u'\\');
                    if (backslashes % 2 == 1) {
                        argument += u'"';
                        ++i;
                    }
                    // An even run leaves the quote to the next round.
                } else {
                    argument.append(backslashes, u'\\');
                }
            } else if (line[i] == u'"') {
                // Inside quotes, two quotes are one literal quote and the
                // quoting goes on.
                if (quoted && i + 1 < n && line[i + 1] == u'"') {
                    argument += u'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += line[i++];
            }
        }
        // A bare "" is pushed as an empty argument, so empty arguments survive splitting.
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::u16string QuoteCommandLineArgument(std::u16string_view argument)
{
    // An empty argument must be quoted as "", or it would vanish between blanks when split.
    if (!argument.empty() && argument.find_first_of(u" \t\"") == std::u16string_view::npos)
        return std::u16string(argument);
    std::u16string quoted = u"\"";
    size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // A backslash run before a quote is doubled, plus one to escape the quote: a\" becomes
            // a\\\", which splits back as 3/2 = 1 backslash and a literal quote.
            quoted.append(backslashes * 2 + 1, u'\\');
        } else {
            quoted.append(backslashes, u'\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, u'\\');
    quoted += u'"';
    return quoted;
}

std::optional<std::u16string> QuoteCommandLineProgram(std::u16string_view program)
{
    const bool blanks = program.find_first_of(u" \t") != std::u16string_view::npos;
    // A quote that is not first and has no blank after it is copied literally by the program
    // reader: a"b splits back as a"b. A leading quote would be taken as a delimiter instead.
    if (program.find(u'"') != std::u16string_view::npos) {
        // Unquoted, the program runs to the first blank, quotes and all.
        if (blanks || program.front() == u'"')
            return std::nullopt;
        return std::u16string(program);
    }
    // An empty program is quoted as "", which the program reader gives back as an empty first
    // argument.
    if (!program.empty() && !blanks)
        return std::u16string(program);
    // Backslashes in the program are literal: nothing is doubled.
    return u"\"" + std::u16string(program) + u"\"";
}

}  // namespace win32
