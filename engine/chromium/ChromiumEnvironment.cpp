/*
 * Builds Chromium's environment from the host's, leaving out three folder variables and adding
 * them back pointing into the profile.
 */
#include "engine/chromium/ChromiumEnvironment.h"

#include <string_view>

extern char** environ;

namespace cef::chromium {

std::vector<std::string> Environment(const std::string& profileDir, const std::string& tempDir)
{
    std::vector<std::string> environment;
    // Skips entries already set, so the host's own values cannot override these.
    for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
        const std::string_view entry(*variable);
        if (!entry.starts_with("XDG_CONFIG_HOME=") && !entry.starts_with("XDG_CACHE_HOME=") &&
            !entry.starts_with("TMPDIR="))
            environment.emplace_back(entry);
    }
    // For profile "/tmp/p", this gives XDG_CONFIG_HOME=/tmp/p/config and
    // XDG_CACHE_HOME=/tmp/p/cache.
    environment.push_back("XDG_CONFIG_HOME=" + profileDir + "/config");
    environment.push_back("XDG_CACHE_HOME=" + profileDir + "/cache");
    environment.push_back("TMPDIR=" + tempDir);
    return environment;
}

}  // namespace cef::chromium
