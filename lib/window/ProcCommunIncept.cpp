/*
 * Receives messages from other processes through a hidden child window and a named shared area;
 * the receiver clears the area and publishes its window into it. An integer travels in the message
 * itself. A string sits in a slot of the area named by lParam, with the sender in wParam. Streams
 * and commands arrive as chunks in slots and are gathered per receiver, sender and slot in a
 * process-wide buffer map. A chunk flagged kLastChunk completes the payload, which is handed to
 * the notifier and then dropped. Every notifier call is guarded, so a throwing handler is logged
 * and the message still returns 0.
 */
#include "lib/window/ProcCommunIncept.h"

#include "lib/core/GeneralLogger.h"
#include "lib/core/SharedMemoryStream.h"
#include "lib/core/base/Exception.h"
#include "lib/core/base/LString.h"
#include "lib/window/ProcCommunWire.h"
#include "platform/afx/AfxApp.h"

#include <cstring>
#include <mutex>

using namespace proccommun;

namespace {

constexpr const char16_t* kIntegerSource = u"LProcCommunInceptObject::OnProcInteger";
constexpr const char16_t* kStringSource = u"LProcCommunInceptObject::OnProcString";
constexpr const char16_t* kStreamSource = u"LProcCommunInceptObject::OnProcStream";
constexpr const char16_t* kCommandSource = u"LProcCommunInceptObject::OnProcCommand";
constexpr const char16_t* kUnknownError = u"An unknown exception error!";

// The sender is the low 32 bits of wParam read as an int; any higher bits are dropped.
int SenderOf(WPARAM wParam) { return static_cast<int>(static_cast<uint32_t>(wParam)); }

// Runs body; a failure is logged under source and goes no further.
template <typename Body>
void Guarded(const char16_t* source, Body&& body) {
    // No exception leaves a message handler. Standard exceptions go to LogException; anything else
    // is logged as unknown under source.
    try {
        body();
    } catch (const std::exception& e) {
        LogException(e, kLogFile, __LINE__);
    } catch (...) {
        Log(2, source, kUnknownError);
    }
}

// The slot of a message, or -1 (logged) when lParam names none.
int CheckedSlot(LPARAM lParam, WPARAM wParam, const char16_t* source) {
    // lParam is read as a signed 64-bit value, so IsValidSlot can reject a negative or oversized
    // value before it is used as an index.
    const auto slot = static_cast<int64_t>(lParam);
    if (IsValidSlot(slot)) return static_cast<int>(slot);
    Log(2, source,
        u"Slot index " + LStringW(static_cast<long long>(slot)) + u" from process " +
            LStringW(static_cast<unsigned int>(wParam)) + u" is outside 0 to 59; message ignored");
    return -1;
}

void LogBadCount(const char16_t* source, int slot, uint32_t count, uint32_t limit) {
    Log(2, source,
        u"Slot " + LStringW(slot) + u" holds a count of " + LStringW(count) + u" bytes, more than " +
            LStringW(limit) + u"; message ignored");
}

}  // namespace

// ---- LProcCommunNotifyEvent ---------------------------------------------------

void LProcCommunNotifyEvent::OnProcInteger(int, int) {}
// Every default ignores its message, so a notifier overrides only the kinds it handles.
void LProcCommunNotifyEvent::OnProcString(int, std::u16string) {}
void LProcCommunNotifyEvent::OnProcStream(int, LStream*) {}
void LProcCommunNotifyEvent::OnProcCommand(int, int, LVariantList&) {}

// ---- LProcCommunStreamBuffer --------------------------------------------------

void LProcCommunStreamBuffer::Append(BYTE flag, const BYTE* data, uint32_t count) {
    // Only the latest chunk's flag is kept, and its data is appended after what the earlier chunks
    // left.
    lastChunk = flag;
    stream.WriteBuffer(data, count);
}

LMemoryStream& LProcCommunStreamBuffer::GetStream() {
    // Rewound so the reader starts at the payload's first byte, wherever writing left the
    // position.
    stream.SetPosition(static_cast<uint64_t>(0));
    return stream;
}

// ---- LProcCommunBufferMap -----------------------------------------------------

LProcCommunBufferMap& LProcCommunBufferMap::Instance() {
    // Allocated once and never destroyed, so a receiver destroyed late in the process can still
    // remove its buffers.
    static LProcCommunBufferMap* map = new LProcCommunBufferMap();
    return *map;
}

LProcCommunStreamBuffer* LProcCommunBufferMap::GetOrCreate(const Key& key) {
    std::lock_guard<LCriticalSection> guard(m_lock);
    try {
        // operator[] inserts an empty entry for a new key. If creating the buffer then throws,
        // that entry is erased and null is returned.
        std::unique_ptr<LProcCommunStreamBuffer>& buffer = m_buffers[key];
        if (!buffer) buffer = std::make_unique<LProcCommunStreamBuffer>();
        return buffer.get();
    } catch (...) {
        m_buffers.erase(key);
        return nullptr;
    }
}

void LProcCommunBufferMap::Remove(const Key& key) {
    std::lock_guard<LCriticalSection> guard(m_lock);
    m_buffers.erase(key);
}

void LProcCommunBufferMap::RemoveReceiver(const void* receiver) {
    std::lock_guard<LCriticalSection> guard(m_lock);
    // Drops the buffers of every sender and slot that belong to this receiver.
    std::erase_if(m_buffers, [&](const auto& entry) { return entry.first.receiver == receiver; });
}

// ---- LProcCommunInceptObject --------------------------------------------------

BEGIN_MESSAGE_MAP(LProcCommunInceptObject, CWnd)
    ON_MESSAGE(kIntegerMessage, &LProcCommunInceptObject::OnProcInteger)
    ON_MESSAGE(kStringMessage, &LProcCommunInceptObject::OnProcString)
    ON_MESSAGE(kStreamMessage, &LProcCommunInceptObject::OnProcStream)
    ON_MESSAGE(kCommandMessage, &LProcCommunInceptObject::OnProcCommand)
END_MESSAGE_MAP()

LProcCommunInceptObject::LProcCommunInceptObject(const std::u16string& name, LProcCommunNotifyEvent* notify,
                                                 HWND parent) {
    const std::u16string areaName = AreaName(name);
    // The notifier is checked before the window exists, so a null notifier leaves nothing created.
    if (notify == nullptr) throw LException("Notification message class can not be empty.");
    m_notify = notify;

    // Without a parent handle, the window sits under the application's main window.
    CWnd* parentWnd = parent != 0 ? CWnd::FromHandle(parent) : CWinApp::m_pMainWnd;
    Create(nullptr, nullptr, 0, RECT{0, 0, 0, 0}, parentWnd, kReceiverControlId);

    m_stream = OpenArea(areaName);
    m_area = m_stream->GetMemory();
    // Clearing the area also frees every slot an earlier receiver left taken.
    std::memset(m_area, 0, kAreaSize);
    // The handle is kept so that the destructor withdraws exactly this window.
    m_published = GetSafeHwnd();
    StoreWindow(m_area, m_published);
}

LProcCommunInceptObject::~LProcCommunInceptObject() {
    try {
        // A newer receiver of the same name may have published its own
        // window meanwhile; that one stays.
        if (m_area != nullptr) WithdrawWindow(m_area, m_published);
        m_area = nullptr;
        m_stream.reset();
        LProcCommunBufferMap::Instance().RemoveReceiver(this);
    } catch (const std::exception& e) {
        LogException(e, kLogFile, __LINE__);
    } catch (...) {
        Log(2, u"LProcCommunInceptObject::~LProcCommunInceptObject", kUnknownError);
    }
}

LRESULT LProcCommunInceptObject::OnProcInteger(WPARAM wParam, LPARAM lParam) {
    // The value is lParam itself, truncated to int; no slot is involved.
    Guarded(kIntegerSource, [&] { m_notify->OnProcInteger(SenderOf(wParam), static_cast<int>(lParam)); });
    return 0;
}

LRESULT LProcCommunInceptObject::OnProcString(WPARAM wParam, LPARAM lParam) {
    const int slot = CheckedSlot(lParam, wParam, kStringSource);
    if (slot < 0) return 0;
    const uint32_t count = LoadCount(m_area, slot);
    // A count beyond the slot's data area is refused before anything is read from the slot.
    if (count > kSlotDataSize) {
        LogBadCount(kStringSource, slot, count, kSlotDataSize);
        return 0;
    }
    Guarded(kStringSource, [&] {
        // The count is in bytes, so 7 bytes give 3 UTF-16 units and the odd byte is dropped.
        std::u16string text(count / 2, u'\0');
        std::memcpy(text.data(), DataOf(m_area, slot), text.size() * sizeof(char16_t));
        m_notify->OnProcString(SenderOf(wParam), std::move(text));
    });
    // Freed whatever the notification did, so that a failing one does not
    // keep the slot from the senders.
    FreeSlot(m_area, slot);
    return 0;
}

LProcCommunBufferMap::Key LProcCommunInceptObject::KeyOf(WPARAM wParam, LPARAM lParam) const {
    // Keyed by receiver, sender and slot, so two senders that use the same slot index build
    // separate payloads.
    return LProcCommunBufferMap::Key{this, SenderOf(wParam), static_cast<int>(lParam)};
}

LProcCommunStreamBuffer* LProcCommunInceptObject::TakeChunk(WPARAM wParam, LPARAM lParam,
                                                            const char16_t* source) {
    const int slot = CheckedSlot(lParam, wParam, source);
    if (slot < 0) return nullptr;
    LProcCommunBufferMap& map = LProcCommunBufferMap::Instance();
    const uint32_t count = LoadCount(m_area, slot);
    if (count > kChunkSize) {
        LogBadCount(source, slot, count, kChunkSize);
        // The payload lost a piece; what was gathered of it is of no use.
        map.Remove(KeyOf(wParam, lParam));
        return nullptr;
    }
    LProcCommunStreamBuffer* buffer = map.GetOrCreate(KeyOf(wParam, lParam));
    if (buffer == nullptr) return nullptr;
    // Every chunk, the last one included, is appended before its flag is looked at. For a chunk
    // that is not the last, null is returned and its message ends there.
    buffer->Append(*FlagOf(m_area, slot), DataOf(m_area, slot), count);
    return buffer->lastChunk == kLastChunk ? buffer : nullptr;
}

void LProcCommunInceptObject::FinishPayload(WPARAM wParam, LPARAM lParam) {
    // The buffer owns the stream the notifier was given, so it is removed only after the notifier
    // returns.
    FreeSlot(m_area, static_cast<uint32_t>(lParam));
    LProcCommunBufferMap::Instance().Remove(KeyOf(wParam, lParam));
}

LRESULT LProcCommunInceptObject::OnProcStream(WPARAM wParam, LPARAM lParam) {
    LProcCommunStreamBuffer* buffer = nullptr;
    // Appending may throw, so TakeChunk runs guarded; null afterwards means no complete payload is
    // ready.
    Guarded(kStreamSource, [&] { buffer = TakeChunk(wParam, lParam, kStreamSource); });
    if (buffer == nullptr) return 0;
    // The stream pointer is valid only during this call, because FinishPayload destroys its buffer
    // right afterwards, even if the notifier threw.
    Guarded(kStreamSource, [&] { m_notify->OnProcStream(SenderOf(wParam), &buffer->GetStream()); });
    FinishPayload(wParam, lParam);
    return 0;
}

LRESULT LProcCommunInceptObject::OnProcCommand(WPARAM wParam, LPARAM lParam) {
    LProcCommunStreamBuffer* buffer = nullptr;
    Guarded(kCommandSource, [&] { buffer = TakeChunk(wParam, lParam, kCommandSource); });
    if (buffer == nullptr) return 0;
    Guarded(kCommandSource, [&] {
        LMemoryStream& payload = buffer->GetStream();
        // A payload shorter than 4 bytes leaves the missing bytes 0.
        uint32_t command = 0;
        // The payload starts with the command, read straight into a uint32_t, followed by the
        // variant list.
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
    : m_object(std::make_unique<LProcCommunInceptObject>(name, notify, parent)) {}

// Destroying m_object runs the receiver's destructor, which withdraws its window and drops its
// gathered chunks.
LProcCommunIncept::~LProcCommunIncept() = default;
