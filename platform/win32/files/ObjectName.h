// Names of the user's named kernel objects (file mappings, mutexes) and the
// ownership rule they follow on this system.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>

#include "platform/win32/types/Types.h"

namespace win32 {

// Each kind of object has its own name space, as on the original platform a
// mapping and a mutex of one name are different objects.
enum class ObjectKind : char {
    Mapping = 'm',       // a named shared-memory area
    MappingGuard = 'g',  // the guard that orders create, open and close of an area
    Mutex = 'x',         // a named mutex's lock file
};

// The longest name component the mapping produces (NAME_MAX).
constexpr size_t kMaxObjectNameBytes = 255;

// Maps an object name to the one file-name component that stands for it:
//
//   "lhost-" <effective uid> "-" <kind letter> "-" <escaped name>
//
// - A leading "Local\" or "Global\" is dropped: both name the same per-user
//   object as the bare name (the uid takes the place of the session).
// - The rest is encoded as UTF-8 (a lone surrogate as its three-byte form) and
//   kept as it is, case included, except that control bytes, DEL, '/', '%',
//   '~' and the bytes of lone surrogates become %XX (upper-case hex). So the
//   result never holds a '/' and is never "." or "..", and distinct names give
//   distinct results.
// - A result over kMaxObjectNameBytes keeps a head of at most 238 bytes, cut
//   between characters, and ends in '~' and 16 lower-case hex digits of the
//   64-bit FNV-1a hash of the name's UTF-8 bytes (after the prefix is dropped).
//
// Fails with nullopt and the last error ERROR_INVALID_NAME for a null or
// empty name (also one that is empty after the prefix), and ERROR_PATH_NOT_FOUND
// for a name holding another backslash, as the original's object namespace has
// no such folders.
std::optional<std::string> PosixObjectName(LPCWSTR name, ObjectKind kind);

// Whether a file may serve as one of the user's private objects: owned by the
// effective user, and granting nothing to group or others.
bool IsPrivateToUser(const struct stat& status);

}  // namespace win32
