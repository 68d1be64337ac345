/*
 * Checks whether a host is reachable by parsing a URL's authority, resolving it with getaddrinfo
 * and opening non-blocking TCP connections that are closed as soon as they succeed or fail.
 * ParseUrl yields the host and port. InternetCheckConnectionW sets one deadline from g_timeoutMs
 * and passes it to each ConnectWithin call. The first success, a timeout or the end of the address
 * list decides the result. Two atomics are shared across threads: the timeout, which tests may
 * change, and a count of sockets created, which tests read.
 */
#include "platform/win32/system/Internet.h"

#include "platform/win32/types/LastError.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Milliseconds for a whole check, read once per call; the test setter may change it at any time.
std::atomic<int> g_timeoutMs{10000};
// Counts every socket created, whether or not its connection succeeds.
std::atomic<unsigned> g_attempts{0};

struct Endpoint {
    std::string host;
    std::string port;
};

char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// scheme://host[:port][/path...]; false for anything else.
bool ParseUrl(const std::string& url, Endpoint* endpoint)
{
    const size_t schemeEnd = url.find("://");
    // A schemeEnd of 0 means an empty scheme, as in "://host", which is refused.
    if (schemeEnd == std::string::npos || schemeEnd == 0)
        return false;
    std::string scheme;
    for (size_t i = 0; i < schemeEnd; ++i)
        scheme += ToLowerAscii(url[i]);
    const size_t start = schemeEnd + 3;
    // The authority ends at the first path, query or fragment character, or at the end of the
    // string.
    const size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority = authority.substr(at + 1);

    std::string port;
    // A bracketed IPv6 literal keeps its colons: "[::1]:8443" gives host ::1 and port 8443;
    // anything but a colon after the bracket is refused.
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        endpoint->host = authority.substr(1, close - 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            port = rest.substr(1);
        }
    } else {
        // Without brackets the first colon splits host from port; with no colon, substr with npos
        // takes the whole authority as the host.
        const size_t colon = authority.find(':');
        endpoint->host = authority.substr(0, colon);
        if (colon != std::string::npos)
            port = authority.substr(colon + 1);
    }
    if (endpoint->host.empty())
        return false;
    if (port.empty())
        port = scheme == "https" ? "443" : scheme == "ftp" ? "21" : "80";
    // At most five digits are allowed before stoi runs, so stoi never sees a non-number or
    // overflows; 0 and values above 65535 are refused.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) == 0 ||
        std::stoi(port) > 65535)
        return false;
    endpoint->port = port;
    return true;
}

// One non-blocking connection within the remaining time: 0 on success, else
// an errno value (ETIMEDOUT when the time ran out).
int ConnectWithin(const addrinfo* address, std::chrono::steady_clock::time_point deadline)
{
    const int fd =
        ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0)
        return errno;
    g_attempts.fetch_add(1, std::memory_order_relaxed);
    int result = 0;
    if (::connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
        result = errno;
        // Loops while the connection is pending; once poll reports the socket writable, SO_ERROR
        // gives the outcome, and 0 ends the loop as a success.
        while (result == EINPROGRESS || result == EINTR) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The time left is recomputed on each pass, so retries after EINTR never stretch the
            // shared deadline.
            if (left.count() <= 0) {
                result = ETIMEDOUT;
                break;
            }
            pollfd waiting{fd, POLLOUT, 0};
            const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
            // A signal that interrupts poll leads to another wait with the time still left.
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0) {
                result = ready == 0 ? ETIMEDOUT : errno;
                break;
            }
            int error = 0;
            socklen_t length = sizeof error;
            result = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 ? error : errno;
        }
    }
    ::close(fd);
    // The socket is closed on every path after the attempt, so nothing is sent and no descriptor
    // outlives the call.
    return result;
}

}  // namespace

BOOL InternetCheckConnectionW(const char16_t* url, DWORD, DWORD)
{
    Endpoint endpoint;
    std::string narrow;
    // A null url leaves narrow empty and fails as an invalid parameter.
    for (const char16_t* p = url; p != nullptr && *p != u'\0'; ++p) {
        // A non-ASCII unit, a space or a control character rejects the whole URL, not just that
        // character.
        if (*p >= 0x80 || *p < 0x21) {  // hosts reach this layer in their ASCII form
            narrow.clear();
            break;
        }
        narrow += static_cast<char>(*p);
    }
    if (narrow.empty() || !ParseUrl(narrow, &endpoint)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // One deadline covers all resolved addresses, not each one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_timeoutMs.load());

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    if (::getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &addresses) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // Stays as the reported error when the resolver returns no address.
    int error = EHOSTUNREACH;
    for (const addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
        error = ConnectWithin(address, deadline);
        // A timeout ends the walk because no time is left for later addresses; other errors move
        // on to the next address.
        if (error == 0 || error == ETIMEDOUT)
            break;
    }
    ::freeaddrinfo(addresses);
    if (error == 0)
        return TRUE;
    if (error == ETIMEDOUT)
        SetLastError(ERROR_TIMEOUT);
    else
        win32::SetLastErrorFromErrno(error);
    return FALSE;
}

BOOL InternetQueryOptionW(void*, DWORD option, void* buffer, DWORD* length)
{
    // Only the connected-state option is served; the handle argument is ignored.
    if (option != INTERNET_OPTION_CONNECTED_STATE || buffer == nullptr || length == nullptr || *length < 4) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Reported as connected without any probe; reachability is tested only by
    // InternetCheckConnectionW.
    const DWORD state = INTERNET_STATE_CONNECTED;
    std::memcpy(buffer, &state, sizeof state);
    *length = sizeof state;
    return TRUE;
}

namespace win32 {

void SetInternetCheckTimeoutForTesting(int milliseconds) { g_timeoutMs.store(milliseconds); }

unsigned InternetConnectAttempts() { return g_attempts.load(std::memory_order_relaxed); }

}  // namespace win32
