/*
 * Implements the receiving end: a hidden child window takes four channel messages whose wParam is
 * the sender's process id and whose lParam is a value or a slot index in the shared area. Integers
 * go straight to the notify object and a string is read from one slot. Streams and commands arrive
 * as chunks, one per message, gathered in the process-wide LProcCommunBufferMap under receiver,
 * sender and slot until a chunk flagged kLastChunk completes the payload. After a completed
 * payload, and on a bad count or a refused chunk, the slot is freed so senders can reuse it.
 * Failures inside TakeChunk and the notify calls are logged through RunLoggedAt, not passed on.
 */
#include "lib/window/channel/ProcCommunIncept.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/logging/LogGuard.h"
#include "lib/core/streams/SharedMemoryStream.h"
#include "lib/base/Exception.h"
#include "lib/base/text/LString.h"
#include "lib/window/channel/ProcCommunWire.h"
#include "platform/afx/AfxApp.h"
#include "platform/win32/x11/WinUser.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>

using namespace proccommun;

namespace {

// Log sources naming the handler a failure came from.
constexpr const char16_t* kIntegerSource = u"LProcCommunInceptObject::OnProcInteger";
constexpr const char16_t* kStringSource = u"LProcCommunInceptObject::OnProcString";
constexpr const char16_t* kStreamSource = u"LProcCommunInceptObject::OnProcStream";
constexpr const char16_t* kCommandSource = u"LProcCommunInceptObject::OnProcCommand";

// wParam carries the sender's process id; only its low 32 bits are kept.
int SenderOf(WPARAM wParam) { return static_cast<int>(static_cast<uint32_t>(wParam)); }

// Runs body; a failure is logged under source and goes no further.
template <typename Body>
void Guarded(const char16_t* source, Body&& body)
{
    // Failures of body come back as log entries under this file's log name instead of exceptions.
    RunLoggedAt(source, kLogFile, __LINE__, body);
}

// The slot of a message, or -1 (logged) when lParam names none.
int CheckedSlot(LPARAM lParam, WPARAM wParam, const char16_t* source)
{
    // Checked as 64 bits before narrowing, so a huge lParam cannot wrap into a valid-looking int
    // slot.
    const auto slot = static_cast<int64_t>(lParam);
    if (IsValidSlot(slot))
        return static_cast<int>(slot);
    Log(2,
        source,
        u"Slot index " + LStringW(static_cast<long long>(slot)) + u" from process " +
            LStringW(static_cast<unsigned int>(wParam)) + u" is outside 0 to 59; message ignored");
    return -1;
}

void LogBadCount(const char16_t* source, int slot, uint32_t count, uint32_t limit)
{
    Log(2,
        source,
        u"Slot " + LStringW(slot) + u" holds a count of " + LStringW(count) + u" bytes, more than " + LStringW(limit) +
            u"; message ignored and the slot freed");
}

void LogDropped(const char16_t* source, const LProcCommunBufferMap::Key& key, const char16_t* why)
{
    Log(2,
        source,
        u"Unfinished payload of process " + LStringW(key.sender) + u" in slot " + LStringW(key.slot) + u" dropped: " +
            why);
}

}  // namespace

// ---- LProcCommunNotifyEvent ---------------------------------------------------

void LProcCommunNotifyEvent::OnProcInteger(int, int) {}
void LProcCommunNotifyEvent::OnProcString(int, std::u16string) {}
void LProcCommunNotifyEvent::OnProcStream(int, LStream*) {}
void LProcCommunNotifyEvent::OnProcCommand(int, int, LVariantList&) {}

// ---- LProcCommunStreamBuffer --------------------------------------------------

void LProcCommunStreamBuffer::Append(BYTE flag, const BYTE* data, uint32_t count)
{
    // Each chunk overwrites the flag, so it ends as the newest chunk's flag, which TakeChunk
    // compares with kLastChunk.
    lastChunk = flag;
    stream.WriteBuffer(data, count);
}

LMemoryStream& LProcCommunStreamBuffer::GetStream()
{
    // Writes leave the position at the end; the reader needs it at 0.
    stream.SetPosition(static_cast<uint64_t>(0));
    return stream;
}

// ---- LProcCommunBufferMap -----------------------------------------------------

LProcCommunBufferMap& LProcCommunBufferMap::Instance()
{
    // Allocated once and never deleted, so it stays usable from destructors run during static
    // teardown; initialization of a function-local static is thread-safe.
    static LProcCommunBufferMap* map = new LProcCommunBufferMap();
    return *map;
}

LProcCommunStreamBuffer* LProcCommunBufferMap::GetOrCreate(const Key& key)
{
    std::lock_guard<LCriticalSection> guard(m_lock);
    try {
        // operator[] inserts an empty entry that make_unique then fills; if that throws, the catch
        // erases the entry so no null buffer stays in the map.
        std::unique_ptr<LProcCommunStreamBuffer>& buffer = m_buffers[key];
        if (!buffer)
            buffer = std::make_unique<LProcCommunStreamBuffer>();
        return buffer.get();
    } catch (...) {
        m_buffers.erase(key);
        return nullptr;
    }
}

LProcCommunBufferMap::Appended LProcCommunBufferMap::Append(const Key& key, BYTE flag, const BYTE* data, uint32_t count,
                                                            LProcCommunStreamBuffer*& buffer)
{
    buffer = nullptr;
    std::lock_guard<LCriticalSection> guard(m_lock);
    auto it = m_buffers.find(key);
    // Looked up without operator[], so a refused chunk leaves no zero entry for its sender.
    const uint64_t senderBytes = m_senderBytes.count(key.sender) != 0 ? m_senderBytes[key.sender] : 0;
    Appended refusal = Appended::ok;
    // The per-sender cap is tested first. Example: a sender holding 8 MiB minus 100 bytes that
    // sends a 200-byte chunk gets overSenderCap; a new key while 1024 buffers exist, or a chunk
    // pushing the total past 32 MiB, gets overTotalCap.
    if (senderBytes + count > kMaxSenderBytes) {
        refusal = Appended::overSenderCap;
    } else if (m_pendingBytes + count > kMaxPendingBytes ||
               (it == m_buffers.end() && m_buffers.size() >= kMaxPendingBuffers)) {
        refusal = Appended::overTotalCap;
    }
    if (refusal != Appended::ok) {
        // A refused chunk leaves its payload incomplete, so what was gathered of it goes too and
        // its bytes come off the totals.
        if (it != m_buffers.end())
            RemoveLocked(it);
        return refusal;
    }
    try {
        if (it == m_buffers.end())
            it = m_buffers.emplace(key, std::make_unique<LProcCommunStreamBuffer>()).first;
        it->second->Append(flag, data, count);
    } catch (...) {
        if (it != m_buffers.end())
            RemoveLocked(it);
        return Appended::failed;
    }
    // Totals grow only after a successful append.
    m_pendingBytes += count;
    m_senderBytes[key.sender] = senderBytes + count;
    buffer = it->second.get();
    return Appended::ok;
}

void LProcCommunBufferMap::RemoveLocked(std::map<Key, std::unique_ptr<LProcCommunStreamBuffer>>::iterator it)
{
    // The stream's size comes off both totals; min keeps each subtraction from wrapping below 0,
    // and a sender reaching 0 leaves m_senderBytes, so it lists only senders holding bytes.
    const uint64_t size = it->second->stream.GetSize();
    m_pendingBytes -= std::min(m_pendingBytes, size);
    if (auto sender = m_senderBytes.find(it->first.sender); sender != m_senderBytes.end()) {
        sender->second -= std::min(sender->second, size);
        if (sender->second == 0)
            m_senderBytes.erase(sender);
    }
    m_buffers.erase(it);
}

void LProcCommunBufferMap::Remove(const Key& key)
{
    std::lock_guard<LCriticalSection> guard(m_lock);
    if (auto it = m_buffers.find(key); it != m_buffers.end())
        RemoveLocked(it);
}

void LProcCommunBufferMap::RemoveReceiver(const void* receiver)
{
    std::lock_guard<LCriticalSection> guard(m_lock);
    for (auto it = m_buffers.begin(); it != m_buffers.end();) {
        // next is taken first, since RemoveLocked erases it and invalidates it.
        auto next = std::next(it);
        if (it->first.receiver == receiver)
            RemoveLocked(it);
        it = next;
    }
}

std::vector<LProcCommunBufferMap::Key> LProcCommunBufferMap::RemoveGoneSenders(const void* receiver, int keep)
{
    std::vector<Key> gone;
    std::lock_guard<LCriticalSection> guard(m_lock);
    for (auto it = m_buffers.begin(); it != m_buffers.end();) {
        auto next = std::next(it);
        // Ids of 0 and below name process groups, never one process.
        const int sender = it->first.sender;
        if (it->first.receiver == receiver && sender != keep &&
            (sender <= 0 || (::kill(sender, 0) != 0 && errno == ESRCH))) {
            gone.push_back(it->first);
            RemoveLocked(it);
        }
        it = next;
    }
    return gone;
}

uint64_t LProcCommunBufferMap::PendingBytes()
{
    std::lock_guard<LCriticalSection> guard(m_lock);
    return m_pendingBytes;
}

// ---- LProcCommunInceptObject --------------------------------------------------

BEGIN_MESSAGE_MAP(LProcCommunInceptObject, CWnd)
    ON_MESSAGE(kIntegerMessage, &LProcCommunInceptObject::OnProcInteger)
    ON_MESSAGE(kStringMessage, &LProcCommunInceptObject::OnProcString)
    ON_MESSAGE(kStreamMessage, &LProcCommunInceptObject::OnProcStream)
    ON_MESSAGE(kCommandMessage, &LProcCommunInceptObject::OnProcCommand)
END_MESSAGE_MAP()

LProcCommunInceptObject::LProcCommunInceptObject(const std::u16string& name, LProcCommunNotifyEvent* notify,
                                                 HWND parent)
{
    // The name is checked before any window or area is made.
    const std::u16string areaName = AreaName(name);
    if (notify == nullptr)
        throw LException("Notification message class can not be empty.");
    m_notify = notify;

    // The channel's messages come from other processes, and carry only
    // numbers: the sender's process id and a value or a slot index.
    for (UINT message : {kIntegerMessage, kStringMessage, kStreamMessage, kCommandMessage}) {
        // Lets these messages through from other processes.
        ChangeWindowMessageFilter(message, MSGFLT_ADD);
    }
    // parent 0 falls back to the application's main window.
    CWnd* parentWnd = parent != 0 ? CWnd::FromHandle(parent) : CWinApp::m_pMainWnd;
    Create(nullptr, nullptr, 0, RECT{0, 0, 0, 0}, parentWnd, kReceiverControlId);

    m_stream = OpenArea(areaName);
    // m_stream owns the mapping that m_area works on, so it must outlive m_area.
    m_area = std::make_unique<Area>(m_stream->GetMemory(), areaName);
    // Clearing the area also frees every slot an earlier receiver left taken.
    if (!m_area->Clear())
        return;
    m_published = GetSafeHwnd();
    m_area->StoreWindow(m_published);
}

LProcCommunInceptObject::~LProcCommunInceptObject()
{
    // Failures are logged, so the destructor never throws.
    RunLoggedAt(u"LProcCommunInceptObject::~LProcCommunInceptObject", kLogFile, __LINE__, [this] {
        // A newer receiver of the same name may have published its own
        // window meanwhile; that one stays.
        if (m_area)
            m_area->WithdrawWindow(m_published);
        m_area.reset();
        m_stream.reset();
        // Buffers keyed by this receiver's address go, so a later receiver at the same address
        // cannot inherit half-gathered payloads.
        LProcCommunBufferMap::Instance().RemoveReceiver(this);
    });
}

LRESULT LProcCommunInceptObject::OnProcInteger(WPARAM wParam, LPARAM lParam)
{
    // For integers lParam is the value itself; no slot is involved.
    Guarded(kIntegerSource, [&] { m_notify->OnProcInteger(SenderOf(wParam), static_cast<int>(lParam)); });
    return 0;
}

LRESULT LProcCommunInceptObject::OnProcString(WPARAM wParam, LPARAM lParam)
{
    const int slot = CheckedSlot(lParam, wParam, kStringSource);
    if (slot < 0 || !m_area->Intact())
        return 0;
    // The count is in bytes.
    const uint32_t count = m_area->LoadCount(slot);
    if (count > kSlotDataSize) {
        LogBadCount(kStringSource, slot, count, kSlotDataSize);
        m_area->FreeSlot(slot);
        return 0;
    }
    // Halved to UTF-16 units: a count of 7 gives 3 characters and reads 6 bytes, ignoring the odd
    // byte.
    std::u16string text(count / 2, u'\0');
    if (!m_area->ReadData(slot, text.data(), static_cast<uint32_t>(text.size() * sizeof(char16_t))))
        return 0;
    Guarded(kStringSource, [&] { m_notify->OnProcString(SenderOf(wParam), std::move(text)); });
    // Freed whatever the notification did, so that a failing one does not
    // keep the slot from the senders.
    m_area->FreeSlot(slot);
    return 0;
}

LProcCommunBufferMap::Key LProcCommunInceptObject::KeyOf(WPARAM wParam, LPARAM lParam) const
{
    // The receiver's address in the key keeps payloads of several receivers in one process apart.
    return LProcCommunBufferMap::Key{this, SenderOf(wParam), static_cast<int>(lParam)};
}

void LProcCommunInceptObject::DropGoneSenders(int keep, const char16_t* source)
{
    for (const LProcCommunBufferMap::Key& key : LProcCommunBufferMap::Instance().RemoveGoneSenders(this, keep)) {
        LogDropped(source, key, u"the sending process has ended");
        // Their senders will never free these slots, so the receiver does.
        m_area->FreeSlot(static_cast<uint32_t>(key.slot));
    }
}

LProcCommunStreamBuffer* LProcCommunInceptObject::TakeChunk(WPARAM wParam, LPARAM lParam, const char16_t* source)
{
    const int slot = CheckedSlot(lParam, wParam, source);
    if (slot < 0 || !m_area->Intact())
        return nullptr;
    LProcCommunBufferMap& map = LProcCommunBufferMap::Instance();
    const LProcCommunBufferMap::Key key = KeyOf(wParam, lParam);
    const uint32_t count = m_area->LoadCount(slot);
    if (count > kChunkSize) {
        LogBadCount(source, slot, count, kChunkSize);
        // The payload lost a piece; what was gathered of it is of no use.
        map.Remove(key);
        // The slot is freed so senders can take it again.
        m_area->FreeSlot(slot);
        return nullptr;
    }
    BYTE flag = 0;
    std::vector<BYTE> chunk(count);
    if (!m_area->LoadFlag(slot, flag) || !m_area->ReadData(slot, chunk.data(), count))
        return nullptr;
    // A sender that died mid-payload never sends the rest: its buffers go
    // when a chunk arrives from anyone else, which costs one check per
    // buffer. The chunk's own sender is spared: its last chunk may be the
    // one in hand, posted just before it ended.
    DropGoneSenders(key.sender, source);
    LProcCommunStreamBuffer* buffer = nullptr;
    // Any outcome but ok has already dropped the payload inside Append; here the reason is logged
    // and the slot freed.
    switch (map.Append(key, flag, chunk.data(), count, buffer)) {
    case LProcCommunBufferMap::Appended::ok:
        break;
    case LProcCommunBufferMap::Appended::overSenderCap:
        LogDropped(source, key, u"more than the unfinished payloads of one process may hold");
        m_area->FreeSlot(slot);
        return nullptr;
    case LProcCommunBufferMap::Appended::overTotalCap:
        LogDropped(source, key, u"more than all unfinished payloads may hold");
        m_area->FreeSlot(slot);
        return nullptr;
    case LProcCommunBufferMap::Appended::failed:
        LogDropped(source, key, u"out of memory");
        m_area->FreeSlot(slot);
        return nullptr;
    }
    // Before the last chunk the slot stays taken, as its sender keeps it for the whole payload;
    // only the last chunk hands the buffer on.
    return buffer->lastChunk == kLastChunk ? buffer : nullptr;
}

void LProcCommunInceptObject::FinishPayload(WPARAM wParam, LPARAM lParam)
{
    // Runs after the notification whatever it did; the slot is freed first, then the payload's
    // buffer dropped.
    m_area->FreeSlot(static_cast<uint32_t>(lParam));
    LProcCommunBufferMap::Instance().Remove(KeyOf(wParam, lParam));
}

LRESULT LProcCommunInceptObject::OnProcStream(WPARAM wParam, LPARAM lParam)
{
    LProcCommunStreamBuffer* buffer = nullptr;
    // Reading and appending are guarded apart from the notification, so a failing notification
    // still reaches FinishPayload.
    Guarded(kStreamSource, [&] { buffer = TakeChunk(wParam, lParam, kStreamSource); });
    if (buffer == nullptr)
        return 0;
    Guarded(kStreamSource, [&] { m_notify->OnProcStream(SenderOf(wParam), &buffer->GetStream()); });
    FinishPayload(wParam, lParam);
    return 0;
}

LRESULT LProcCommunInceptObject::OnProcCommand(WPARAM wParam, LPARAM lParam)
{
    LProcCommunStreamBuffer* buffer = nullptr;
    Guarded(kCommandSource, [&] { buffer = TakeChunk(wParam, lParam, kCommandSource); });
    if (buffer == nullptr)
        return 0;
    Guarded(kCommandSource, [&] {
        LMemoryStream& payload = buffer->GetStream();
        // A payload shorter than 4 bytes leaves the missing bytes 0.
        uint32_t command = 0;
        // The first 4 bytes hold the command in native byte order; the rest is read as a variant
        // list.
        payload.Read(&command, sizeof command);
        LVariantList values;
        VariantListFromStream(payload, values);
        m_notify->OnProcCommand(SenderOf(wParam), static_cast<int>(command), values);
    });
    FinishPayload(wParam, lParam);
    return 0;
}

// ---- LProcCommunIncept --------------------------------------------------------

LProcCommunIncept::LProcCommunIncept(const std::u16string& name, LProcCommunNotifyEvent* notify, HWND parent)
    : m_object(std::make_unique<LProcCommunInceptObject>(name, notify, parent))
{}

LProcCommunIncept::~LProcCommunIncept() = default;
