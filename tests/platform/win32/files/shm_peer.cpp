/*
 * Runs a second copy of the test binary as a peer process, so named file mappings and mutexes can
 * be tested across processes. ShmPeer spawns the executable with LHOST_TEST_PEER=shm, and a
 * load-time constructor sends that copy into RunPeer before the test runner starts. The peer reads
 * newline-ended commands over one Unix socket pair. PeerServer applies each command through the
 * Win32-style API and keeps the handles and views it opened, by name, then sends back one answer
 * line starting with "ok" or "fail". The free functions let a test check for or remove an area's
 * backing files in the runtime directory and see whether a process is still alive.
 */
#include "tests/platform/win32/files/shm_peer.h"

#include "platform/win32/files/RuntimeDirectory.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "platform/win32/files/FileMapping.h"
#include "platform/win32/types/Handle.h"
#include "platform/win32/types/LastError.h"
#include "platform/win32/files/MemoryArea.h"
#include "platform/win32/files/Mutex.h"

extern char** environ;

namespace shmtest {
namespace {

// Marks a spawned copy of the binary as a peer; the test side strips any inherited entry and adds
// this one once.
constexpr const char* kPeerVariable = "LHOST_TEST_PEER";
constexpr const char* kPeerValue = "shm";

using testsupport::Wide;

// ---- The peer process ----

struct PeerMapping {
    // One open mapping: its handle, a view mapped over all of it, and that view's size, which
    // bounds every read and write.
    HANDLE handle = nullptr;
    unsigned char* view = nullptr;
    size_t bytes = 0;
};

class PeerServer {
public:
    // Parses one line with stream extraction, so names and written text can't hold spaces. Returns
    // the answer without its newline.
    std::string Serve(const std::string& line)
    {
        std::istringstream in(line);
        std::string command, name;
        in >> command >> name;
        if (command == "create" || command == "open") {
            unsigned long long size = 0;
            in >> size;
            const std::u16string wide = Wide(name);
            // The 64-bit size is split into high and low DWORD halves: 4294967297 gives 1 and 1.
            HANDLE handle = command == "create" ? CreateFileMappingW(INVALID_HANDLE_VALUE,
                                                                     nullptr,
                                                                     PAGE_READWRITE,
                                                                     static_cast<DWORD>(size >> 32),
                                                                     static_cast<DWORD>(size),
                                                                     wide.c_str())
                                                : OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, wide.c_str());
            if (!handle) {
                return Failed();
            }
            // Read before MapViewOfFile can change it; the last-error left by the create or open
            // call is sent back together with the mapping size.
            const DWORD created = GetLastError();
            // A length of 0 maps the whole mapping; the view's real length then comes from
            // GetViewSize.
            void* view = MapViewOfFile(handle, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
            if (!view) {
                return Failed();
            }
            mappings_[name] = PeerMapping{handle, static_cast<unsigned char*>(view), win32::GetViewSize(view)};
            return "ok " + std::to_string(created) + " " + std::to_string(win32::GetMappingSize(handle));
        }
        if (command == "write" || command == "read") {
            auto it = mappings_.find(name);
            size_t offset = 0;
            in >> offset;
            // Checking the offset first keeps bytes - offset from wrapping below zero in the range
            // checks that follow.
            if (it == mappings_.end() || offset > it->second.bytes) {
                return "fail bad-view";
            }
            if (command == "write") {
                std::string text;
                in >> text;
                // For a 4096-byte view, offset 4090 leaves 6 bytes, so a 7-byte text is refused.
                if (text.size() > it->second.bytes - offset) {
                    return "fail bad-range";
                }
                std::memcpy(it->second.view + offset, text.data(), text.size());
                return "ok";
            }
            size_t length = 0;
            in >> length;
            if (length > it->second.bytes - offset) {
                return "fail bad-range";
            }
            std::string shown = "ok ";
            for (size_t i = 0; i < length; ++i) {
                const unsigned char c = it->second.view[offset + i];
                // Bytes outside printable ASCII show as '.', which keeps the answer on one line.
                shown += (c >= ' ' && c <= '~') ? static_cast<char>(c) : '.';
            }
            return shown;
        }
        if (command == "close") {
            auto it = mappings_.find(name);
            if (it == mappings_.end()) {
                return "fail bad-view";
            }
            // Unmaps before closing the handle, then forgets the name, so later commands on it
            // fail with bad-view.
            UnmapViewOfFile(it->second.view);
            CloseHandle(it->second.handle);
            mappings_.erase(it);
            return "ok";
        }
        if (command == "mutex") {
            const std::u16string wide = Wide(name);
            // Created without taking ownership; the answer carries the last-error that
            // CreateMutexW left.
            HANDLE handle = CreateMutexW(nullptr, FALSE, wide.c_str());
            if (!handle) {
                return Failed();
            }
            mutexes_[name] = handle;
            return "ok " + std::to_string(GetLastError());
        }
        if (command == "unmutex") {
            auto it = mutexes_.find(name);
            if (it == mutexes_.end()) {
                return "fail bad-mutex";
            }
            CloseHandle(it->second);
            mutexes_.erase(it);
            return "ok";
        }
        if (command == "spawn") {
            char sleepPath[] = "/bin/sleep";
            char seconds[] = "60";
            char* argv[] = {sleepPath, seconds, nullptr};
            // The child gets /dev/null, not the command socket, so it holds
            // nothing of the peer's but what leaks through inheritance.
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            // Only the latest pid is kept in child_ for reap.
            const int rc = posix_spawn(&child_, sleepPath, &actions, nullptr, argv, environ);
            posix_spawn_file_actions_destroy(&actions);
            if (rc != 0) {
                return "fail spawn";
            }
            return "ok " + std::to_string(child_);
        }
        if (command == "reap") {
            // SIGKILL and then waitpid, so the sleeper is reaped and not left as a zombie.
            if (child_ > 0) {
                kill(child_, SIGKILL);
                waitpid(child_, nullptr, 0);
                child_ = -1;
            }
            return "ok";
        }
        return "fail bad-command";
    }

private:
    // "fail" followed by the numeric last-error.
    static std::string Failed() { return "fail " + std::to_string(GetLastError()); }

    std::map<std::string, PeerMapping> mappings_;
    std::map<std::string, HANDLE> mutexes_;
    pid_t child_ = -1;
};

// Loops over partial sends and retries on EINTR. MSG_NOSIGNAL turns a closed far end into an error
// instead of SIGPIPE. send needs a socket, and in the peer STDOUT_FILENO is one.
bool SendAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

[[noreturn]] void RunPeer()
{
    PeerServer server;
    std::string buffer;
    char chunk[4096];
    for (;;) {
        size_t newline;
        // Answers every complete line already buffered before reading again. A command split
        // across reads waits for its newline, and several commands in one read are answered in
        // order.
        while ((newline = buffer.find('\n')) != std::string::npos) {
            const std::string answer = server.Serve(buffer.substr(0, newline)) + "\n";
            buffer.erase(0, newline + 1);
            if (!SendAll(STDOUT_FILENO, answer)) {
                _exit(1);
            }
        }
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of input means the test side closed or half-closed its end.
        if (n <= 0) {
            _exit(0);  // no clean-up: what is open stays open until the process is gone
        }
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

// Runs before the test runner: in a peer process it never returns.
__attribute__((constructor)) void EnterPeerWhenAsked()
{
    const char* value = std::getenv(kPeerVariable);
    if (value && std::strcmp(value, kPeerValue) == 0) {
        RunPeer();
    }
}

std::string SelfExecutable()
{
    std::vector<char> path(4096);
    // readlink adds no terminator, so the returned length bounds the copy; an unreadable link
    // gives an empty string.
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    return n > 0 ? std::string(path.data(), static_cast<size_t>(n)) : std::string();
}

}  // namespace

// ---- The test side ----

ShmPeer::ShmPeer()
{
    // One socket for both directions; the test side sends with MSG_NOSIGNAL,
    // so a peer that is gone gives "eof" and not SIGPIPE.
    int ends[2];
    // SOCK_CLOEXEC keeps both ends out of the peer except for the dup2 copies, which the
    // duplication clears of the flag.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return;
    }
    std::vector<std::string> variables;
    // Copies the environment without any LHOST_TEST_PEER entry (16 is the length of
    // "LHOST_TEST_PEER="), then adds exactly one.
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "LHOST_TEST_PEER=", 16) != 0) {
            variables.emplace_back(*e);
        }
    }
    variables.push_back(std::string(kPeerVariable) + "=" + kPeerValue);
    // envp points into the strings held by variables, which must stay alive until posix_spawn
    // returns.
    std::vector<char*> envp;
    for (std::string& v : variables) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);

    std::string exe = SelfExecutable();
    char* argv[] = {exe.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The peer's stdin and stdout are both the same socket end.
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the peer's end, so reads on ends[0] see end of file once the peer exits.
    close(ends[1]);
    // On failure nothing is stored, and the test side keeps no peer.
    if (rc != 0) {
        close(ends[0]);
        return;
    }
    pid_ = pid;
    socket_ = ends[0];
}

ShmPeer::~ShmPeer() { Kill(); }

// Sends one command and blocks for one answer line; bytes past that line stay in pending_ for the
// next call. Returns "eof" when there is no peer or it has closed, and "timeout" after 20 seconds
// without data.
std::string ShmPeer::Call(const std::string& command)
{
    if (socket_ < 0 || !SendAll(socket_, command + "\n")) {
        return "eof";
    }
    for (;;) {
        const size_t newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string answer = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return answer;
        }
        pollfd ready{socket_, POLLIN, 0};
        const int n = poll(&ready, 1, 20000);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0) {
            return "timeout";
        }
        char chunk[4096];
        const ssize_t got = recv(socket_, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return "eof";
        }
        pending_.append(chunk, static_cast<size_t>(got));
    }
}

pid_t ShmPeer::SpawnChild()
{
    const std::string answer = Call("spawn");
    // rfind at position 0 is a prefix test; the pid follows "ok ".
    return answer.rfind("ok ", 0) == 0 ? static_cast<pid_t>(std::stol(answer.substr(3))) : -1;
}

// Kills the peer outright, then reaps it and closes the socket through Wait.
void ShmPeer::Kill()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
    }
    Wait();
}

// Half-closes the socket: the peer reads end of file, exits with status 0, and is then reaped.
void ShmPeer::Finish()
{
    if (socket_ >= 0) {
        shutdown(socket_, SHUT_WR);
    }
    Wait();
}

// Resets each field after using it, so repeated calls, such as the destructor's Kill after Finish,
// do nothing more.
void ShmPeer::Wait()
{
    if (pid_ > 0) {
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
    }
    if (socket_ >= 0) {
        close(socket_);
        socket_ = -1;
    }
}

// The pid and a process-wide atomic counter keep names distinct between concurrent test processes
// and between calls.
std::u16string UniqueName(const char* tag)
{
    static std::atomic<unsigned> counter{0};
    return Wide(std::string(tag) + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
}

namespace {

// True when the backing file for that object name opens read-only.
bool ShmExists(const std::string& name) { return static_cast<bool>(win32::MemoryArea::OpenObjectFile(name, O_RDONLY)); }

}  // namespace

// NamesOf maps the object name to its area and guard file names; a name it rejects counts as
// absent.
bool AreaExists(const std::u16string& name)
{
    auto names = win32::MemoryArea::NamesOf(name.c_str());
    return names && ShmExists(names->area);
}

bool GuardExists(const std::u16string& name)
{
    auto names = win32::MemoryArea::NamesOf(name.c_str());
    return names && ShmExists(names->guard);
}

// Unlinks both files relative to the runtime directory and ignores errors, such as a file that is
// already gone.
void RemoveAreaLeftovers(const std::u16string& name)
{
    if (auto names = win32::MemoryArea::NamesOf(name.c_str())) {
        win32::UniqueFd dir(win32::OpenUserRuntimeDirectory());
        unlinkat(dir.get(), names->area.c_str(), 0);
        unlinkat(dir.get(), names->guard.c_str(), 0);
    }
}

// Reads the state from /proc/<pid>/stat: a missing entry means the process is gone, and a zombie
// ('Z') counts as not running.
bool IsRunning(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    // The command name in parentheses may itself contain ')', so the last one is used; the state
    // letter sits two bytes after it.
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

}  // namespace shmtest
