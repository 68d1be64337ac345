// How Chromium is launched: its executable, language, proxy, log file, mode
// and further switches.
#pragma once

#include "engine/devtools/DevToolsPipe.h"

#include <cstddef>
#include <string>
#include <vector>

namespace cef {

struct ChromiumLaunchOptions {
    // The executable: a path, or a name looked up on PATH. Empty: the value of
    // the environment variable LHOST_CHROMIUM, else "chromium" on PATH.
    std::string executable;
    // "zh-CN" gives --accept-lang=zh-CN and --lang=zh-CN; empty gives neither.
    std::string locale;
    // Empty: --no-proxy-server (direct connections). Otherwise the proxy list
    // given as --proxy-server=<list>.
    std::string proxyServer;
    // Chromium's standard output and error go to this file (appended, created
    // with mode 0600), or to the null device when empty.
    std::string logFile;
    // Headful on X11 (the display of DISPLAY) in place of headless: started
    // as an app window on a launcher page of its own in the profile folder
    // (no tab strip, no toolbar), from which the pages' windows are opened.
    bool visible = false;
    // Further switches, placed after the standard ones.
    std::vector<std::string> extraArguments;
    size_t messageLimit = DevToolsPipe::kDefaultMessageLimit;
};

}  // namespace cef
