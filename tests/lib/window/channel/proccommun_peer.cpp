/*
 * Runs both halves of a cross-process test harness: the test binary, started again with
 * LHOST_PROCCOMMUN_PEER set, becomes a peer that reads newline-ended commands from socket fd 3 and
 * answers each with one line, while the test side drives it through Peer. Serve turns each command
 * into a LProcCommunSend call, a receiver run by Receive, or a slot written by hand in RawSend.
 * RawArea maps the same shared area by its file name to read and set slot counts and flags,
 * LogWatch counts log ring records written after it was made, and the Pump helpers serve this
 * thread's messages while a test waits.
 */
#include "proccommun_peer.h"

#include "lib/core/variants/LImageUID.h"
#include "lib/core/streams/Stream.h"
#include "lib/base/time/LDateTime.h"
#include "lib/window/channel/ProcCommun.h"
#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxWnd.h"
#include "platform/win32/files/RuntimeDirectory.h"
#include "platform/win32/x11/WinUser.h"
#include "tests/support/eventually.h"
#include "tests/support/x11_display.h"
#include "tests/support/self_spawn.h"

#include <gtest/gtest.h>
// After the test framework: Xlib's macros (None, Bool, Status) clash with it.
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

extern char** environ;

namespace pctest {

// 64-bit FNV-1a over the bytes, printed as 16 lowercase hex digits; text holds those digits plus
// the terminator. The peer's stream lines and the tests both use it, so a stream can be checked
// without sending its bytes back.
std::string HashHex(const std::string& bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char b : bytes)
        hash = (hash ^ b) * 0x100000001b3ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

namespace {

constexpr const char* kPeerVariable = "LHOST_PROCCOMMUN_PEER";
constexpr int kPeerFd = 3;

using Clock = std::chrono::steady_clock;

// Clamps to 0 once the deadline has passed, and Answer takes 0 as its timeout signal.
int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// ---- The peer's side ---------------------------------------------------------

void Say(const std::string& line)
{
    // Writes the whole line, looping over partial writes. A failed write means the test side is
    // gone, so the peer exits at once with status 3.
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(kPeerFd, text.data() + done, text.size() - done);
        if (n <= 0)
            _exit(3);
        done += static_cast<size_t>(n);
    }
}

// Maps the area and posts the message with nothing of the library: the shared
// memory name, the offsets and the client message are written out here.
std::string RawSend(const std::u16string& endpoint, long message, int flag, const std::string& hex)
{
    const int fd = RawArea::OpenObject(endpoint);
    if (fd < 0)
        return "fail open";
    struct stat status {};
    fstat(fd, &status);
    const auto size = static_cast<size_t>(status.st_size);
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (view == MAP_FAILED)
        return "fail mmap";
    auto* base = static_cast<uint8_t*>(view);
    // The area starts 20 bytes into the mapping: first a 4-byte window id, then 60 slots of 16392
    // bytes each, with the flag at byte 0, the count at byte 4 and the data at byte 8.
    uint8_t* area = base + 20;
    uint32_t window = 0;
    std::memcpy(&window, area, 4);
    int slot = -1;
    // Takes the lowest slot whose count is 0. With all 60 taken, slot stays -1 and nothing is
    // written.
    for (int j = 0; j < 60 && slot < 0; ++j) {
        uint32_t count = 0;
        std::memcpy(&count, area + 4 + 16392 * j + 4, 4);
        if (count == 0)
            slot = j;
    }
    std::string bytes;
    // Two hex digits make one byte and an odd last digit is dropped, e.g. "616263" gives three
    // bytes.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    if (slot >= 0) {
        uint8_t* s = area + 4 + 16392 * slot;
        s[0] = static_cast<uint8_t>(flag);
        std::memcpy(s + 8, bytes.data(), bytes.size());
        const auto count = static_cast<uint32_t>(bytes.size());
        // The count is written after the flag and the data, because a nonzero count is what marks
        // the slot as taken.
        std::memcpy(s + 4, &count, 4);
    }
    munmap(view, size);
    if (slot < 0)
        return "fail no slot";
    Display* display = xtest::OpenDisplay();
    if (display == nullptr)
        return "fail display";
    // Sent to the window id read from the area, carrying the message number, this process's id as
    // the sender, and the slot index.
    XClientMessageEvent event{};
    event.type = ClientMessage;
    event.window = window;
    event.message_type = XInternAtom(display, "L_WIN32_POST", False);
    event.format = 32;
    event.data.l[0] = message;
    event.data.l[1] = static_cast<long>(getpid());
    event.data.l[2] = slot;
    XSendEvent(display, window, False, NoEventMask, reinterpret_cast<XEvent*>(&event));
    // XSync flushes the event before the display is closed.
    XSync(display, False);
    XCloseDisplay(display);
    return "ok " + std::to_string(slot);
}

// Says "stream <size> <FNV-1a hash of the bytes, hex>" for every stream.
class StreamReport : public LProcCommunNotifyEvent {
public:
    void OnProcStream(int, LStream* stream) override
    {
        std::string bytes(stream->GetSize(), '\0');
        stream->ReadBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
        Say("stream " + std::to_string(bytes.size()) + " " + HashHex(bytes));
    }
};

// Never returns. It answers "ok <published window>" or "fail <reason>" once, then serves messages
// so that each stream comes out as a StreamReport line, and it exits without running destructors
// once GetMessageW stops returning a positive value.
[[noreturn]] void Receive(const std::u16string& endpoint)
{
    static CWnd mainWindow;
    mainWindow.CreateEx(0, nullptr, u"peer", WS_OVERLAPPED, 0, 0, 10, 10, 0, nullptr);
    CWinApp::m_pMainWnd = &mainWindow;
    static StreamReport notify;
    try {
        static LProcCommunIncept receiver(endpoint, &notify);
        Say("ok " + std::to_string(receiver.GetObject()->GetPublishedWindow()));
    } catch (const std::exception& e) {
        Say(std::string("fail ") + e.what());
        _exit(0);
    }
    MSG msg;
    while (GetMessageW(&msg, 0, 0, 0) > 0)
        DispatchMessageW(&msg);
    _exit(0);
}

// Answers one command line. Only "send" creates the sender, and every verb after "raw" needs one,
// or the answer is "fail no sender". "receive" never comes back, and "timedstring" answers "ok
// <ms> <No free slot records logged by SendString>".
std::string Serve(std::unique_ptr<LProcCommunSend>& sender, const std::string& line)
{
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    // Takes the rest of the line after leading blanks, widened, because endpoint names hold
    // spaces, e.g. "pc test process-4242-0".
    auto rest = [&] {
        std::string text;
        std::getline(words >> std::ws, text);
        return Wide(text);
    };
    if (verb == "send") {
        sender = std::make_unique<LProcCommunSend>(rest());
        return "ok";
    }
    if (verb == "receive")
        Receive(rest());
    if (verb == "raw") {
        long message = 0;
        int flag = 0;
        std::string hex, endpoint;
        // The message number comes in hex, then the flag in decimal, then the bytes as hex, where
        // "-" means no bytes; the endpoint is the remainder of the line.
        words >> std::hex >> message >> std::dec >> flag >> hex;
        std::getline(words >> std::ws, endpoint);
        return RawSend(Wide(endpoint), message, flag, hex == "-" ? "" : hex);
    }
    if (!sender)
        return "fail no sender";
    if (verb == "connected")
        return sender->IsConnected() ? "ok 1" : "ok 0";
    if (verb == "int") {
        int value = 0;
        words >> value;
        sender->SendInteger(value);
    } else if (verb == "string") {
        size_t units = 0;
        unsigned seed = 0;
        words >> units >> seed;
        sender->SendString(TextOf(units, seed));
    } else if (verb == "timedstring") {
        size_t units = 0;
        unsigned seed = 0;
        words >> units >> seed;
        const std::u16string text = TextOf(units, seed);
        // Made just before the send, so only records logged during it are counted.
        LogWatch log;
        const auto start = std::chrono::steady_clock::now();
        sender->SendString(text);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        return "ok " + std::to_string(ms) + " " +
               std::to_string(log.Count(u"LProcCommunSendObject::SendString", u"No free slot"));
    } else if (verb == "strings") {
        int n = 0;
        std::string tag;
        words >> n >> tag;
        for (int i = 0; i < n; ++i)
            sender->SendString(Wide(tag + " " + std::to_string(i)));
    } else if (verb == "stream") {
        size_t size = 0;
        unsigned seed = 0;
        words >> size >> seed;
        LMemoryStream stream;
        const std::string bytes = BytesOf(size, seed);
        stream.WriteBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
        sender->SendStream(stream);
    } else if (verb == "command") {
        int number = 0;
        std::string kind;
        words >> number >> kind;
        sender->SendCommand(number, kind == "every" ? EveryKindList() : LVariantList());
    } else {
        return "fail unknown command";
    }
    return "ok";
}

class PeerEnvironment : public testing::Environment {
public:
    // Never returns. It reads the socket into pending, serves each complete line in order and
    // answers it, turning an exception into "fail <what>". A closed or failed socket ends the peer
    // with status 0.
    void SetUp() override
    {
        std::unique_ptr<LProcCommunSend> sender;
        std::string pending;
        for (;;) {
            const size_t end = pending.find('\n');
            if (end != std::string::npos) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                try {
                    Say(Serve(sender, line));
                } catch (const std::exception& e) {
                    Say(std::string("fail ") + e.what());
                }
                continue;
            }
            char chunk[4096];
            const ssize_t n = read(kPeerFd, chunk, sizeof chunk);
            if (n <= 0)
                _exit(0);
            pending.append(chunk, static_cast<size_t>(n));
        }
    }
};

// In a peer, the tests never run: the environment's SetUp serves and exits.
// It runs inside the test runner, after every static object is made.
[[maybe_unused]] const bool kPeerRegistered = [] {
    // Only a peer has this variable set, so the test side registers nothing.
    if (std::getenv(kPeerVariable) == nullptr)
        return false;
    // The peer is killed when its parent dies, so a crashed test leaves no peer running.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // gtest runs this environment's SetUp before any test, and that SetUp serves commands until
    // the process exits.
    testing::AddGlobalTestEnvironment(new PeerEnvironment);
    return true;
}();

}  // namespace

// ---- Shared helpers ----------------------------------------------------------

bool HasDisplay() { return xtest::HasDisplay(); }

// The process id and a per-process counter keep names apart across concurrent runs and repeated
// calls, e.g. "pc test thread-4242-0" then "pc test thread-4242-1".
std::u16string UniqueEndpoint(const char* tag)
{
    static std::atomic<int> next{0};
    return Wide(std::string("pc test ") + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(next++));
}

std::u16string TextOf(size_t units, unsigned seed)
{
    static const std::u16string kMix = u"通道测试 channel 你好，世界！\u00e9\u03a9";
    std::u16string text;
    text.reserve(units);
    // Cycles through kMix starting seed places in. For example, units 3 and seed 1 give kMix[1],
    // kMix[2], kMix[3], and units 0 gives an empty string.
    for (size_t i = 0; i < units; ++i)
        text.push_back(kMix[(i + seed) % kMix.size()]);
    return text;
}

std::string BytesOf(size_t size, unsigned seed)
{
    // A fixed recurrence started from the seed, so both ends rebuild the same bytes from (size,
    // seed). Each byte keeps bits 16 to 23 of the state.
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(x >> 16);
    }
    return bytes;
}

LVariantList EveryKindList()
{
    // Holds one value of each variant kind, many of them at the limits of their range. Sender and
    // receiver compare the list through ListBytes.
    LVariantList list;
    list.push_back(LVariant(true));
    list.push_back(LVariant(static_cast<unsigned char>(200)));
    list.push_back(LVariant(static_cast<short>(-12345)));
    list.push_back(LVariant(static_cast<unsigned short>(54321)));
    list.push_back(LVariant(-2000000000));
    list.push_back(LVariant(4000000000u));
    list.push_back(LVariant(-9000000000000000000LL));
    list.push_back(LVariant(18000000000000000000ULL));
    list.push_back(LVariant(1.5f));
    list.push_back(LVariant(-2.25e300));
    list.push_back(LVariant(u"文本 text"));
    list.push_back(LVariant(LDateTime(2024, 2, 29, 13, 14, 15)));
    list.push_back(LVariant(RECT{1, -2, 3, 4}));
    list.push_back(LVariant(POINT{-5, 6}));
    list.push_back(LVariant(SIZE{7, 8}));
    list.push_back(LVariant(LImageUID("1.2.3", "4.5", "6")));
    list.push_back(LVariant(L3DPoint(1.0f, -2.5f, 3.25f)));
    list.push_back(LVariant(L2DLine(9, 10, -11, 12)));
    return list;
}

// Lists are compared by their serialized bytes rather than value by value.
std::string ListBytes(const LVariantList& values)
{
    LMemoryStream stream;
    VariantListToStream(values, stream);
    return std::string(reinterpret_cast<const char*>(stream.GetMemory()), stream.GetSize());
}

// Drains every queued message without blocking, and returns once the queue is empty.
void PumpOnce()
{
    MSG msg;
    while (PeekMessageW(&msg, 0, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// Calls PumpOnce between checks of done until done holds or timeoutMs runs out.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    return testsupport::EventuallyBetween(done, PumpOnce, std::chrono::milliseconds(timeoutMs));
}

void PumpFor(int ms)
{
    // The condition never holds, so this pumps for the full ms.
    PumpUntil([] { return false; }, ms);
}

// ---- Peer --------------------------------------------------------------------

Peer::Peer()
{
    int fds[2];
    // Both ends close on exec; SpawnSelf maps the child's end to fd 3 in the peer.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    pid_t pid = -1;
    // pid_ is set only when the spawn succeeds, and the environment entry marks the child as a
    // peer.
    if (testsupport::SpawnSelf(&pid, {std::string(kPeerVariable) + "=1"}, {{fds[1], kPeerFd}}, true) == 0)
        pid_ = pid;
    // The parent closes its copy of the child's end, so a dead peer reads as end of file here.
    close(fds[1]);
    socket_ = fds[0];
}

Peer::~Peer()
{
    // Closing the socket first ends a peer that is still reading; the kill and waitpid then reap
    // it either way.
    if (socket_ >= 0)
        close(socket_);
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void Peer::Start(const std::string& command)
{
    const std::string text = command + "\n";
    // Sends the line and returns at once; Answer collects the reply.
    if (socket_ >= 0) [[maybe_unused]]
        ssize_t n = write(socket_, text.data(), text.size());
}

std::string Peer::Answer(int timeoutMs, bool pump)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // A line already buffered is returned before the socket is read again.
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        // Returns "eof" once the peer's end has closed and "timeout" once the deadline passes;
        // neither one uses up buffered text.
        if (socket_ < 0)
            return "eof";
        if (MillisecondsLeft(deadline) == 0)
            return "timeout";
        // Pumping lets this thread's receiver take the slots that the peer's send is waiting on.
        // Tests that must not serve messages pass false.
        if (pump)
            PumpOnce();
        pollfd fd{socket_, POLLIN, 0};
        // Waits at most 1 ms, so the pumping and the deadline are checked often.
        if (poll(&fd, 1, 1) > 0) {
            char chunk[256];
            const ssize_t n = read(socket_, chunk, sizeof chunk);
            if (n <= 0) {
                close(socket_);
                socket_ = -1;
            } else {
                pending_.append(chunk, static_cast<size_t>(n));
            }
        }
    }
}

std::string Peer::Call(const std::string& command, int timeoutMs, bool pump)
{
    Start(command);
    return Answer(timeoutMs, pump);
}

void Peer::Kill()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        // Resets pid_ so that a second Kill, or the destructor, does nothing more.
        pid_ = -1;
    }
}

// ---- RawArea -----------------------------------------------------------------

std::string RawArea::ObjectName(const std::u16string& endpoint)
{
    // Each UTF-16 unit is cut to its low byte and only ASCII letters are uppercased, so for those
    // letters the name ignores case.
    std::string upper;
    for (char16_t c : endpoint) {
        char a = static_cast<char>(c);
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 'a' + 'A');
        upper.push_back(a);
    }
    return "lhost-" + std::to_string(geteuid()) + "-m-" + upper;
}

void RawArea::RemoveObject(const std::u16string& endpoint)
{
    const int dir = win32::OpenUserRuntimeDirectory();
    if (dir < 0)
        return;
    std::string area = ObjectName(endpoint);
    unlinkat(dir, area.c_str(), 0);
    // The area's guard: the same name with the guard's kind letter.
    const std::string prefix = "lhost-" + std::to_string(geteuid()) + "-";
    // E.g. with euid 1000 the prefix "lhost-1000-" has 11 characters, and area[11] is the kind
    // letter 'm', which becomes 'g'.
    area[prefix.size()] = 'g';
    unlinkat(dir, area.c_str(), 0);
    close(dir);
}

int RawArea::OpenObject(const std::u16string& endpoint)
{
    // The user's private folder, as the platform chooses it; the object's
    // file name within it is spelled out here.
    const int dir = win32::OpenUserRuntimeDirectory();
    if (dir < 0)
        return -1;
    // O_NOFOLLOW makes a symbolic link fail to open. The caller owns and closes the returned fd,
    // and a negative result means there is no such object.
    const int fd = openat(dir, ObjectName(endpoint).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    close(dir);
    return fd;
}

RawArea::RawArea(const std::u16string& endpoint)
{
    const int fd = OpenObject(endpoint);
    if (fd < 0)
        return;
    struct stat status {};
    fstat(fd, &status);
    size_ = static_cast<size_t>(status.st_size);
    // The mapping outlives the closed fd, and base_ is assigned only when mapping succeeds.
    void* view = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (view != MAP_FAILED)
        base_ = static_cast<uint8_t*>(view);
}

RawArea::~RawArea()
{
    if (base_ != nullptr)
        munmap(base_, size_);
}

namespace {
constexpr size_t kData = 20;
// E.g. slot 2 starts at 20 + 4 + 32784 = 32808, its count at 32812 and its data at 32816.
size_t SlotStart(int slot) { return kData + 4 + 16392 * static_cast<size_t>(slot); }
}  // namespace

// These accessors use base_ directly and do not bound slot, so they need a mapped area and a slot
// from 0 to 59.
uint32_t RawArea::Window() const
{
    uint32_t value = 0;
    std::memcpy(&value, base_ + kData, 4);
    return value;
}

void RawArea::SetWindow(uint32_t window) { std::memcpy(base_ + kData, &window, 4); }

uint32_t RawArea::Count(int slot) const
{
    uint32_t value = 0;
    std::memcpy(&value, base_ + SlotStart(slot) + 4, 4);
    return value;
}

void RawArea::SetCount(int slot, uint32_t count) { std::memcpy(base_ + SlotStart(slot) + 4, &count, 4); }

uint8_t RawArea::Flag(int slot) const { return base_[SlotStart(slot)]; }

void RawArea::SetFlag(int slot, uint8_t flag) { base_[SlotStart(slot)] = flag; }

uint8_t* RawArea::Data(int slot) { return base_ + SlotStart(slot) + 8; }

int RawArea::Taken() const
{
    // A slot counts as taken whenever its count is nonzero, whatever its flag.
    int taken = 0;
    for (int j = 0; j < 60; ++j)
        taken += Count(j) != 0 ? 1 : 0;
    return taken;
}

// ---- LogWatch ----------------------------------------------------------------

LogWatch::LogWatch() : start_(LFileLogger::GetInstance()->GetRingIndex()) {}

std::vector<LLogRecord> LogWatch::Entries() const
{
    LFileLogger* logger = LFileLogger::GetInstance();
    std::vector<LLogRecord> entries;
    // Walks the ring from the index saved at construction up to the current one, wrapping at
    // kRingSize.
    for (int slot = start_; slot != logger->GetRingIndex(); slot = (slot + 1) % LFileLogger::kRingSize) {
        entries.push_back(logger->GetRingRecord(slot));
    }
    return entries;
}

size_t LogWatch::Count(const std::u16string& source, const std::u16string& part) const
{
    size_t n = 0;
    for (const LLogRecord& r : Entries()) {
        // An empty source matches every record; part is matched as a substring of the text.
        if ((source.empty() || r.source == source) && r.text.find(part) != std::u16string::npos)
            ++n;
    }
    return n;
}

}  // namespace pctest
