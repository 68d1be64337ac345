// Replacing a file's contents so that a crash or a full disk never leaves a
// half-written file where that can be had without changing what the file
// is: the bytes go to a temporary file in the same folder, which is flushed
// to disk and then renamed over the original.
#pragma once

#include <cstddef>
#include <string>

// Writes data as the whole content of path. A symbolic link is followed: its
// target is written and the link stays.
//
// A new file is made through a temporary file and a rename, with 0666 less
// the umask. An existing file keeps its permission bits, its owner and its
// group: the temporary file takes them (fchown) before the rename. The file
// is written in place instead - truncated, written and flushed (fsync) -
// where a new file in its stead would change what others see:
// - it has more than one link (every name keeps reading the new bytes);
// - its folder cannot take a new entry, or the entry cannot replace the old
//   one (no write permission on the folder, a sticky folder): a user who may
//   write the file but not its folder can still save it;
// - the temporary file cannot take the file's owner or group (a caller who
//   may write another user's file, but not give files away).
// Only a regular file is written in place. In place, a crash or a full disk
// can leave the file cut short.
//
// Throws LException with the failed call and the system's error text. When
// the temporary file fails, the old file is left whole and no temporary file
// remains.
void ReplaceFileContents(const std::u16string& path, const void* data, size_t size);
