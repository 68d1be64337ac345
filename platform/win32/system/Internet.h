// The internet connection check: a TCP connection to the host and port of a
// URL, opened and closed again without sending anything, no proxy.
#pragma once

#include "platform/win32/types/Types.h"

constexpr DWORD FLAG_ICC_FORCE_CONNECTION = 0x00000001;
constexpr DWORD INTERNET_OPTION_CONNECTED_STATE = 50;
constexpr DWORD INTERNET_STATE_CONNECTED = 0x00000001;
constexpr DWORD INTERNET_STATE_DISCONNECTED = 0x00000002;

// Parses scheme://host[:port][/...] (an IPv6 host in brackets; the default
// port by scheme: http 80, https 443, ftp 21, any other 80), resolves the
// host and tries each address in turn until one accepts, all within one
// deadline of 10 seconds. FALSE with ERROR_INVALID_PARAMETER for a null or
// malformed URL, ERROR_TIMEOUT when the deadline passed, or the errno code of
// the last failure.
BOOL InternetCheckConnectionW(const char16_t* url, DWORD flags, DWORD reserved);

// INTERNET_OPTION_CONNECTED_STATE as a 4-byte value: always
// INTERNET_STATE_CONNECTED, since no "work offline" state exists here. Any
// other option, or a buffer under 4 bytes, fails with ERROR_INVALID_PARAMETER.
BOOL InternetQueryOptionW(void* internet, DWORD option, void* buffer, DWORD* length);

namespace win32 {

// The deadline of InternetCheckConnectionW in milliseconds (10000), and the
// number of connection attempts it began (for tests).
void SetInternetCheckTimeoutForTesting(int milliseconds);
unsigned InternetConnectAttempts();

}  // namespace win32
