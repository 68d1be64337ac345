// Code-page conversions with the Win32 counting rules.
//
// A source length of -1 means "up to and including the terminator" (the
// terminator is converted and counted); an explicit length counts every unit,
// embedded NULs included. A destination size of 0 asks for the size only. The
// result is the number of units written (or needed), 0 on failure or for a
// zero-length input. Invalid input is replaced, never rejected: U+FFFD when
// decoding to UTF-16, and '?' for what a narrow code page cannot hold.
#pragma once

#include "platform/win32/Types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr UINT CP_GB18030 = 54936;

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLength, LPWSTR dst, int dstLength);

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLength, LPSTR dst, int dstLength,
                        LPCSTR defaultChar, BOOL* usedDefaultChar);

namespace win32 {

// The code page that CP_ACP stands for: 936 unless set otherwise.
UINT GetAnsiCodePage();
void SetAnsiCodePage(UINT codePage);

// Whether a code page number is one the layer converts.
bool IsCodePageSupported(UINT codePage);

}  // namespace win32
