// Chromium's environment: the host's, with the per-user folders pointing
// into the private profile.
#pragma once

#include <string>
#include <vector>

namespace cef::chromium {

// The host's environment, except that the per-user configuration, cache
// and temporary folders point into the private profile: Chromium keeps
// its crash-report database, other state and its temporary folders
// there, and so nothing outlives the profile.
std::vector<std::string> Environment(const std::string& profileDir, const std::string& tempDir);

}  // namespace cef::chromium
