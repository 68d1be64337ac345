// The user's temporary folder and new files in it with names nobody can
// predict.
#pragma once

#include <string>

namespace win32 {

// TMPDIR when it is set and absolute, else the system's default temporary
// folder; without a trailing '/'.
std::string TemporaryDirectory();

// Creates a new empty file directory/<prefix><random characters><suffix>
// with mode 0600, failing rather than opening an existing file. Returns its
// path, or the empty text with the last error set.
std::string CreateUniqueFile(const std::string& directory, const std::string& prefix, const std::string& suffix);

// Renames from to to, failing (ERROR_ALREADY_EXISTS) instead of replacing an
// existing to. False with the last error set.
bool RenameNoReplace(const std::string& from, const std::string& to);

}  // namespace win32
