/*
 * Builds Chromium's argument vector in a fixed order: the executable, the mode switch, the
 * DevTools pipe, quieting switches and the profile folder first, then the sandbox, proxy, language
 * and window switches chosen from the arguments and options, then the caller's extra switches, and
 * last the first page. The first element is the executable itself, so the vector can serve as a
 * complete argv.
 */
#include "engine/chromium/ChromiumSwitches.h"

namespace cef::chromium {

std::vector<std::string> CommandLine(const std::string& executable, const ChromiumLaunchOptions& options,
                                     const std::string& profileDir, const std::string& launcherUrl,
                                     bool sandboxDisabled)
{
    // A visible launch draws through X11, otherwise Chromium runs headless.
    // --remote-debugging-pipe makes it speak DevTools over its descriptors 3 and 4 instead of a
    // port.
    std::vector<std::string> arguments = {executable,
                                          options.visible ? "--ozone-platform=x11" : "--headless",
                                          "--remote-debugging-pipe",
                                          "--no-first-run",
                                          "--disable-background-networking",
                                          "--disable-component-update",
                                          "--disable-sync",
                                          "--disable-gpu",
                                          "--disable-quic",
                                          // No crash reports. (--disable-crashpad-for-testing must not
                                          // be used: with it every network request is aborted.)
                                          "--disable-breakpad",
                                          "--user-data-dir=" + profileDir};
    if (sandboxDisabled) {
        // Chromium refuses to start its sandbox as root.
        arguments.emplace_back("--no-sandbox");
    }
    // Exactly one proxy switch is always added: the options' server when given, else
    // --no-proxy-server so Chromium fetches directly.
    arguments.push_back(options.proxyServer.empty() ? "--no-proxy-server" : "--proxy-server=" + options.proxyServer);
    if (!options.locale.empty()) {
        arguments.push_back("--accept-lang=" + options.locale);
        arguments.push_back("--lang=" + options.locale);
    }
    if (options.visible) {
        // Pages hidden behind other windows keep running and drawing.
        arguments.emplace_back("--disable-backgrounding-occluded-windows");
    }
    // The caller's switches follow all the built ones, and the first page stays the very last
    // argument.
    arguments.insert(arguments.end(), options.extraArguments.begin(), options.extraArguments.end());
    // Visible launches open the launcher page as an app window; headless ones start on
    // about:blank.
    arguments.push_back(options.visible ? "--app=" + launcherUrl : std::string("about:blank"));
    return arguments;
}

}  // namespace cef::chromium
