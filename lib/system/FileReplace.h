// Replacing a file's content in one step.
#pragma once

#include "lib/core/base/LString.h"

#include <cstddef>

// Writes the bytes to a new file beside the file at path (made with mkstemp
// in the same folder), flushes it to disk, gives it the original's
// permission bits and renames it over the original. A symbolic link is
// followed: its target is replaced and the link stays. Readers see either
// the whole old content or the whole new one. False on any failure, with the
// original as it was and no file left behind; the last error then tells why.
bool ReplaceFileContents(const LStringW& path, const void* data, size_t size);
