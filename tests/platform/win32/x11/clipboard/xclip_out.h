// What Debian's xclip reads from the CLIPBOARD selection of a display.
#pragma once

#include <stdio.h>

#include <string>

namespace cliptest {

// The text xclip reads (UTF8_STRING, INCR as needed) from the display named,
// or from DISPLAY when display is empty; xclip is given 30 s at most.
inline std::string XclipOut(const std::string& display = {})
{
    std::string command = "timeout 30 xclip -o -selection clipboard";
    if (!display.empty())
        command += " -display " + display;
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

}  // namespace cliptest
