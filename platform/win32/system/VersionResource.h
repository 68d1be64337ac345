// Version resources of PE files (32-bit and 64-bit images): our own reader
// of the published PE/COFF layout and of the VS_VERSIONINFO tree. Every
// offset, address, length and child size read from a file is checked
// against the file and the enclosing block; nothing recurses on the file's
// nesting. Other files (ELF among them) hold no version resource. Only the
// headers and the parts of the resource tree they point to are read (a file
// that does not start with "MZ" is refused after its first 64 bytes), and
// only a regular file is opened: a FIFO, socket or device is refused with
// ERROR_BAD_FILE_TYPE.
//
// Paths are system paths (UTF-8, '/'-separated).
#pragma once

#include "platform/win32/types/LastError.h"
#include "platform/win32/types/Types.h"

// The bytes GetFileVersionInfoW needs for the file's version resource; 0 on
// failure with the last error set (the errno code of a file that cannot be
// read, ERROR_BAD_FILE_TYPE, ERROR_BAD_EXE_FORMAT (a directory too),
// ERROR_RESOURCE_TYPE_NOT_FOUND). handle is set to 0.
DWORD GetFileVersionInfoSizeW(const char* systemPath, DWORD* handle);

// Copies the version resource into data, which holds length bytes (at least
// what GetFileVersionInfoSizeW gave, else ERROR_INSUFFICIENT_BUFFER).
BOOL GetFileVersionInfoW(const char* systemPath, DWORD handle, DWORD length, void* data);

// Looks up a value in a block that GetFileVersionInfoW filled: "\" for the
// root's value, "\VarFileInfo\Translation" for the translation table (bytes),
// "\StringFileInfo\<key>\<name>" for a text (length in UTF-16 units up to
// and without the terminator). Names match ignoring ASCII case. The value
// lies inside the block; FALSE with ERROR_RESOURCE_TYPE_NOT_FOUND when the
// path is not there or the tree is malformed.
BOOL VerQueryValueW(const void* block, const char16_t* subBlock, const void** buffer, UINT* length);
