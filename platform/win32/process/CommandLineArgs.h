// Command lines in the original platform's form: one text that the started
// program's runtime splits into arguments. Programs here take an argument
// array, so a line is split before it is started, by the same rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win32 {

// Splits a command line into its arguments.
// The first argument (the program) runs to the next double quote when it
// starts with one (that quote ends it), else to the next blank or tab;
// backslashes in it are literal, so "C:\x\" keeps its backslash.
// Every later argument is delimited by blanks and tabs outside quotes; a
// double quote toggles quoting and is dropped, except that two quotes inside
// quotes give one literal quote and the quoting goes on (p "say ""hi"""
// gives say "hi"); 2n backslashes followed by a quote give n backslashes and
// the quote is read as above; 2n+1 backslashes followed by a quote give n
// backslashes and a literal quote; other backslashes are literal.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line);

// The inverse for one argument: the argument as it is when it holds no blank,
// tab or quote and is not empty, else quoted so that SplitCommandLine gives it
// back (backslashes before a quote and before the closing quote doubled).
std::u16string QuoteCommandLineArgument(std::u16string_view argument);

// The same for the program (the first argument), whose backslashes are
// literal: as it is when it holds no blank or tab and is not empty, else
// between quotes. A program holding a quote splits back only unquoted, so
// one that also holds a blank or tab, or starts with a quote, has no command
// line form: no value.
std::optional<std::u16string> QuoteCommandLineProgram(std::u16string_view program);

}  // namespace win32
