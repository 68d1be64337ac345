// The root under which the layer reads procfs and sysfs ("/" normally). Tests
// point it at a fixture tree holding proc/... and sys/... files.
#pragma once

#include <string>
#include <string_view>

namespace win32 {

// The system path of an absolute procfs or sysfs path ("/proc/stat") under
// the current root.
std::string SystemRootPath(std::string_view absolutePath);

// Replaces the root; an empty root restores "/".
void SetSystemRootForTesting(const std::string& root);

// The whole file under the root, or no value when it cannot be read.
bool ReadSystemFile(std::string_view absolutePath, std::string* contents);

}  // namespace win32
