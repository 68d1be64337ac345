// Chromium's command line: the switches of a headless or a visible launch
// with its DevTools pipe and private profile, and the page it starts on.
#pragma once

#include "engine/chromium/ChromiumLaunchOptions.h"

#include <string>
#include <vector>

namespace cef::chromium {

// The full argument list, the executable first: the standard switches, the
// sandbox, proxy and language switches, the options' further switches, then
// the first page (the launcher page as an app window when visible, else a
// blank page).
std::vector<std::string> CommandLine(const std::string& executable, const ChromiumLaunchOptions& options,
                                     const std::string& profileDir, const std::string& launcherUrl,
                                     bool sandboxDisabled);

}  // namespace cef::chromium
