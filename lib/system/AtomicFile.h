// Replacing a file's contents so that a crash or a full disk never leaves a
// half-written file: the bytes go to a temporary file in the same folder,
// which is flushed to disk and then renamed over the original.
#pragma once

#include <cstddef>
#include <string>

// Writes data as the whole content of path. An existing file keeps its
// permission bits; a new one gets 0666 less the umask. A symbolic link is
// followed: its target is replaced and the link stays. Throws LException
// with the failed call and the system's error text; the old file is then
// left whole and no temporary file remains.
void ReplaceFileContents(const std::u16string& path, const void* data, size_t size);
