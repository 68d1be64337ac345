// Helpers for the engine's tests: finding Chromium, a loopback HTTP server
// that records what it was asked, waiting on conditions, and the Chromium
// processes this test process has started.
#pragma once

#include "engine/chromium/ChromiumProcess.h"
#include "engine/CefEngine.h"
#include "tests/support/eventually.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace enginetest {

// Chromium as the engine will find it; "" when there is none.
inline std::string ChromiumPath()
{
    // An empty path means Chromium was not found; the error text is discarded.
    std::string error;
    return cef::ChromiumProcess::FindExecutable("", &error);
}

// FAIL() ends the test by returning from the current function, so these macros belong directly in
// a test body; do/while(0) lets each be used as one statement.
#define ENGINETEST_REQUIRE_CHROMIUM()                                                                 \
    do {                                                                                              \
        if (::enginetest::ChromiumPath().empty())                                                     \
            FAIL() << "Chromium was not found (install the chromium package, or set LHOST_CHROMIUM)"; \
    } while (0)

#define ENGINETEST_REQUIRE_DISPLAY()                                               \
    do {                                                                           \
        if (std::getenv("DISPLAY") == nullptr)                                     \
            FAIL() << "These tests need an X display: start Xvfb and set DISPLAY"; \
    } while (0)

// The multi-threaded message loop gives CEF a UI thread of its own, separate from the test's
// thread; the thread test looks for the zh-CN locale as --accept-lang among Chromium's arguments.
inline CefSettings DefaultSettings()
{
    CefSettings settings;
    settings.size = sizeof(CefSettings);
    settings.multi_threaded_message_loop = true;
    settings.locale = u"zh-CN";
    settings.log_severity = LOGSEVERITY_DISABLE;
    return settings;
}

// Processes whose parent is this process and whose executable is Chromium's.
inline std::vector<pid_t> ChromiumChildren()
{
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (dirent* entry = readdir(proc)) {
        // Only numeric entries in /proc are processes.
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // The command name in /proc/<pid>/stat sits in parentheses and may hold spaces or ')', so
        // parsing starts after the last ')'; for example, "12 (a b) S 34 ..." leaves "S 34 ...",
        // giving state S and parent 34.
        size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t parent = 0;
        rest >> state >> parent;
        // Zombies are skipped, so a child that has exited but was not yet reaped is not counted.
        if (parent != getpid() || state == 'Z')
            continue;
        std::ifstream cmdline(std::string("/proc/") + entry->d_name + "/cmdline");
        std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        // The child counts as Chromium only if its arguments include --remote-debugging-pipe.
        if (arguments.find("--remote-debugging-pipe") != std::string::npos)
            found.push_back(static_cast<pid_t>(std::stol(entry->d_name)));
    }
    closedir(proc);
    return found;
}

// The --user-data-dir of a process, "" when it has none.
inline std::string ProfileOf(pid_t pid)
{
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::string argument;
    // cmdline arguments are NUL-separated, so each getline yields one argument.
    while (std::getline(cmdline, argument, '\0')) {
        // rfind at position 0 is a prefix test; "--user-data-dir=" is 16 characters, so substr(16)
        // leaves just the path.
        if (argument.rfind("--user-data-dir=", 0) == 0)
            return argument.substr(16);
    }
    return std::string();
}

// A request as the server saw it.
struct SeenRequest {
    std::string path;
    // Kept in arrival order, duplicates included.
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased

    // Returns every value of the named header, in order; the name must already be lower case.
    std::vector<std::string> Values(const std::string& lowerName) const
    {
        std::vector<std::string> values;
        for (const auto& [name, value] : headers)
            if (name == lowerName)
                values.push_back(value);
        return values;
    }
};

// HTTP/1.0-style server on 127.0.0.1: one request per connection.
class HttpServer {
public:
    HttpServer()
    {
        // Binding port 0 lets the kernel pick a free port, which getsockname reads back; if
        // socket, bind or listen fails, no thread starts and Port() stays 0.
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 64) != 0)
            return;
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The thread is started last, after listener_ and port_ are set.
        thread_ = std::thread([this] { Serve(); });
    }
    // Setting stop_ makes Serve notice within one 50 ms poll and makes Answer's loops stop; Serve
    // joins the connection threads before thread_ ends.
    ~HttpServer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            close(listener_);
    }

    int Port() const { return port_; }
    // Widening char by char is correct only for ASCII paths.
    std::u16string Url(const std::string& path) const
    {
        std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
        return std::u16string(url.begin(), url.end());
    }

    // Registering the same path again replaces its page.
    void Page(const std::string& path, const std::string& type, const std::string& body)
    {
        std::lock_guard lock(mutex_);
        pages_[path] = {type, body};
    }

    std::vector<SeenRequest> Seen()
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    bool HasSeen(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        return std::any_of(seen_.begin(), seen_.end(), [&](const SeenRequest& r) { return r.path == path; });
    }

private:
    // The 50 ms poll timeout is what lets the loop check stop_ regularly.
    void Serve()
    {
        while (!stop_) {
            pollfd fd{listener_, POLLIN, 0};
            if (poll(&fd, 1, 50) <= 0)
                continue;
            int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // Chromium opens spare connections that may never carry a
                // request: each connection gets a thread of its own.
                std::lock_guard lock(mutex_);
                // Connection threads are kept until Serve ends, so their number grows with each
                // connection.
                connections_.emplace_back([this, client] {
                    Answer(client);
                    close(client);
                });
            }
        }
        // Swapping under the lock and joining outside it matters: Answer takes mutex_ to record
        // its request, so joining while holding the lock could deadlock.
        std::vector<std::thread> connections;
        {
            std::lock_guard lock(mutex_);
            connections.swap(connections_);
        }
        for (std::thread& connection : connections)
            connection.join();
    }

    // Reads only the header, until the blank line, 64 KiB, a 5-second deadline or stop; a request
    // body is not read, and an incomplete header is still parsed.
    void Answer(int client)
    {
        std::string request;
        char buffer[4096];
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 &&
               std::chrono::steady_clock::now() < deadline && !stop_) {
            pollfd fd{client, POLLIN, 0};
            if (poll(&fd, 1, 100) <= 0)
                continue;
            ssize_t got = recv(client, buffer, sizeof buffer, 0);
            // A connection closed before the header ended is not recorded.
            if (got <= 0)
                return;
            request.append(buffer, static_cast<size_t>(got));
        }
        SeenRequest seen;
        std::istringstream lines(request);
        std::string line;
        std::getline(lines, line);
        std::istringstream first(line);
        std::string method;
        // "GET /a?b HTTP/1.1" yields method GET and path "/a?b"; the query stays part of the path
        // that pages_ is searched by.
        first >> method >> seen.path;
        // getline leaves each '\r', so the blank line that ends the header reads as "\r".
        while (std::getline(lines, line) && line != "\r" && !line.empty()) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            // Spaces after the colon are skipped; a header with nothing after them gets "".
            size_t start = line.find_first_not_of(' ', colon + 1);
            seen.headers.emplace_back(name, start == std::string::npos ? std::string() : line.substr(start));
        }
        std::string type = "text/plain";
        std::string body = "not found";
        std::string status = "404 Not Found";
        {
            std::lock_guard lock(mutex_);
            auto it = pages_.find(seen.path);
            if (it != pages_.end()) {
                type = it->second.first;
                body = it->second.second;
                status = "200 OK";
            }
            // Every parsed request is recorded, whether a page was found or not.
            seen_.push_back(std::move(seen));
        }
        // Cache-Control: no-store keeps a cached copy from hiding a repeat request from seen_.
        std::string response =
            "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
            "\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body;
        size_t sent = 0;
        while (sent < response.size()) {
            // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
            ssize_t n = send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<size_t>(n);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Guards pages_, seen_ and connections_, which the serving, connection and test threads all
    // touch.
    std::mutex mutex_;
    std::map<std::string, std::pair<std::string, std::string>> pages_;
    std::vector<SeenRequest> seen_;
    std::vector<std::thread> connections_;
};

}  // namespace enginetest
