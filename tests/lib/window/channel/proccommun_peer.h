// Test support for the process channel: a peer process, payload patterns,
// an independent view of the shared area and the log.
//
// The peer is this test binary started again (posix_spawn of /proc/self/exe)
// with LHOST_PROCCOMMUN_PEER set; a static initializer registers a test
// environment whose SetUp serves commands instead of running the tests. It
// reads one command a line from descriptor 3 and answers one line there:
//
//   send NAME...            makes the sender of that endpoint: "ok"
//   connected               "ok 0" or "ok 1"
//   int V                   SendInteger(V): "ok"
//   string UNITS SEED       SendString(TextOf(UNITS, SEED)): "ok"
//   timedstring UNITS SEED  the same, timed: "ok MS ENTRIES", the
//                           milliseconds the send took and the "No free
//                           slot" entries it logged
//   strings N TAG           N strings "TAG <i>" as fast as possible: "ok"
//   stream SIZE SEED        SendStream of BytesOf(SIZE, SEED): "ok"
//   command NUMBER KIND     SendCommand(NUMBER, list), KIND empty or every: "ok"
//   raw MSG FLAG HEX        without the library: maps the area by its name,
//                           takes a free slot by hand, writes flag and the
//                           bytes, and posts the client message itself: "ok J"
//   receive NAME...         becomes a receiver of that endpoint (its own main
//                           window) and pumps messages from then on: "ok HWND"
//
// A failure answers "fail <what>".
#pragma once

#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/variants/LVariantList.h"
#include "platform/win32/types/Types.h"
#include "tests/support/eventually.h"
#include "tests/support/wide_text.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pctest {

// Whether an X display is reachable (the tests need one).
bool HasDisplay();

// A name no other test uses, with lower-case letters and a blank, so that
// upper-casing shows in the area's name.
std::u16string UniqueEndpoint(const char* tag);
using testsupport::Utf8;
using testsupport::Wide;

// Deterministic payloads: texts that mix ASCII, Chinese and other units;
// bytes that cover every value.
std::u16string TextOf(size_t units, unsigned seed);
std::string BytesOf(size_t size, unsigned seed);
// One value of every kind the binary form carries, in a fixed order.
LVariantList EveryKindList();
// The binary form of a list, to compare lists by.
std::string ListBytes(const LVariantList& values);

// Serves this thread's messages once, without waiting.
void PumpOnce();
// Serves messages until done() or the timeout (testsupport::EventuallyBetween);
// done()'s last result.
bool PumpUntil(const std::function<bool()>& done,
               int timeoutMs = static_cast<int>(testsupport::kEventuallyLimit.count()));
void PumpFor(int ms);

// The FNV-1a hash of the bytes, 16 lower-case hex digits.
std::string HashHex(const std::string& bytes);

class Peer {
public:
    Peer();
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Writes the command; the answer is read with Answer.
    void Start(const std::string& command);
    // Serves this thread's messages until the answer comes (the peer may be
    // sending to a receiver of this thread); "eof" or "timeout" otherwise.
    // Without pump, this thread's messages wait meanwhile.
    std::string Answer(int timeoutMs = 60000, bool pump = true);
    std::string Call(const std::string& command, int timeoutMs = 60000, bool pump = true);
    void Kill();

private:
    pid_t pid_ = -1;
    int socket_ = -1;
    std::string pending_;
};

// The area of an endpoint, opened in the user's private folder and mapped
// with mmap directly, read and written at the raw offsets of the format (from
// the mapping's start).
class RawArea {
public:
    explicit RawArea(const std::u16string& endpoint);
    ~RawArea();
    RawArea(const RawArea&) = delete;
    RawArea& operator=(const RawArea&) = delete;

    bool ok() const { return base_ != nullptr; }
    size_t size() const { return size_; }
    // The object's file name in the user's private folder.
    static std::string ObjectName(const std::u16string& endpoint);
    // The object opened for reading and writing; -1 when there is none.
    static int OpenObject(const std::u16string& endpoint);
    // Removes the object and its guard: what holders that were killed leave.
    static void RemoveObject(const std::u16string& endpoint);

    uint32_t Window() const;
    void SetWindow(uint32_t window);
    uint32_t Count(int slot) const;
    void SetCount(int slot, uint32_t count);
    uint8_t Flag(int slot) const;
    void SetFlag(int slot, uint8_t flag);
    uint8_t* Data(int slot);
    // Slots whose count is not 0.
    int Taken() const;

private:
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
};

// The entries logged since the watch was made.
class LogWatch {
public:
    LogWatch();
    std::vector<LLogRecord> Entries() const;
    // Entries whose source is source (all when empty) and whose text contains
    // part.
    size_t Count(const std::u16string& source, const std::u16string& part = u"") const;

private:
    int start_;
};

}  // namespace pctest
