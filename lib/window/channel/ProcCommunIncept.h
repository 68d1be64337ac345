// The receiving end of the process channel (see ProcCommunWire.h).
//
// An application that wants to be reachable under an endpoint name makes one
// LProcCommunIncept with that name and a notify object. The receiver makes a
// hidden child window on the creating thread, clears the shared area and
// publishes its window there; from then on every channel message that
// arrives while the thread dispatches messages becomes one call of the
// notify object on that thread.
#pragma once

#include "lib/core/threads/LCriticalSection.h"
#include "lib/core/streams/Stream.h"
#include "lib/core/variants/LVariantList.h"
#include "platform/afx/AfxWnd.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class LSharedMemoryStream;
namespace proccommun {
class Area;
}

// Implemented by the application; every default does nothing.
class LProcCommunNotifyEvent {
public:
    virtual ~LProcCommunNotifyEvent() = default;
    virtual void OnProcInteger(int process, int value);
    virtual void OnProcString(int process, std::u16string text);
    // The reassembled payload, positioned at 0; valid during the call only.
    virtual void OnProcStream(int process, LStream* stream);
    // valid during the call only.
    virtual void OnProcCommand(int process, int command, LVariantList& values);
};

// The reassembly buffer of one payload.
class LProcCommunStreamBuffer {
public:
    // The flag of the most recently appended chunk.
    BYTE lastChunk = 0;
    LMemoryStream stream{8192};

    // Appends count data bytes of the chunk and remembers its flag.
    void Append(BYTE flag, const BYTE* data, uint32_t count);
    // The payload, positioned at 0.
    LMemoryStream& GetStream();
};

// The buffers of the payloads being reassembled, process-wide. A payload is
// known by its receiver, its sending process and its slot: a sender keeps
// the slot for the whole payload, and the last chunk of one payload (posted)
// may still wait in the queue when the first chunk of the sender's next
// payload (sent, so served first) arrives through another slot.
//
// Sender ids come from the messages, and a payload's last chunk may never
// come (a sender that dies, or one that never sends it), so what the map
// holds is bounded: at most kMaxSenderBytes for the unfinished payloads of
// one sender id, kMaxPendingBytes and kMaxPendingBuffers for all of them.
class LProcCommunBufferMap {
public:
    struct Key {
        const void* receiver;
        int sender;
        int slot;
        auto operator<=>(const Key&) const = default;
    };

    static constexpr uint64_t kMaxSenderBytes = 8u << 20;
    static constexpr uint64_t kMaxPendingBytes = 32u << 20;
    static constexpr size_t kMaxPendingBuffers = 1024;

    enum class Appended { ok, overSenderCap, overTotalCap, failed };

    static LProcCommunBufferMap& Instance();

    // The payload's buffer, made when there is none; nullptr when making it
    // failed.
    LProcCommunStreamBuffer* GetOrCreate(const Key& key);
    // Appends a chunk to the payload's buffer (made when there is none)
    // unless that passes a cap; a payload refused so is dropped whole. buffer
    // is the payload's buffer after an append, nullptr otherwise.
    Appended Append(const Key& key, BYTE flag, const BYTE* data, uint32_t count, LProcCommunStreamBuffer*& buffer);
    // Drops the payload's buffer; a missing one does nothing.
    void Remove(const Key& key);
    // Drops every buffer of the receiver.
    void RemoveReceiver(const void* receiver);
    // Drops the receiver's buffers whose sending process no longer exists
    // (or whose id names no process), but those of keep, and returns their
    // keys.
    std::vector<Key> RemoveGoneSenders(const void* receiver, int keep);
    // The bytes held for unfinished payloads, all of them.
    uint64_t PendingBytes();

private:
    LProcCommunBufferMap() = default;
    void RemoveLocked(std::map<Key, std::unique_ptr<LProcCommunStreamBuffer>>::iterator it);

    std::map<Key, std::unique_ptr<LProcCommunStreamBuffer>> m_buffers;
    std::map<int, uint64_t> m_senderBytes;
    uint64_t m_pendingBytes = 0;
    LCriticalSection m_lock;
};

class LProcCommunInceptObject : public CWnd {
public:
    // Throws "Process communication identifies the name can not be empty! "
    // for a blank name, "Notification message class can not be empty." for a
    // null notify, and what opening the area throws (also for an area too
    // small for the channel). parent 0 hangs the window below the
    // application's main window; without one no window is made and 0 is
    // published, so senders send nothing.
    LProcCommunInceptObject(const std::u16string& name, LProcCommunNotifyEvent* notify, HWND parent);
    // Withdraws the window (only when the area still names it) and unmaps the
    // area; never throws.
    ~LProcCommunInceptObject() override;

    // The window published at offset 0 (0 when none could be made).
    HWND GetPublishedWindow() const { return m_published; }

private:
    LRESULT OnProcInteger(WPARAM wParam, LPARAM lParam);
    LRESULT OnProcString(WPARAM wParam, LPARAM lParam);
    LRESULT OnProcStream(WPARAM wParam, LPARAM lParam);
    LRESULT OnProcCommand(WPARAM wParam, LPARAM lParam);

    // The chunk of slot lParam appended to the sender's buffer. Returns the
    // buffer when the chunk was the last one, nullptr otherwise. A bad slot or
    // count, and a payload over a cap, are logged under source; the slot is
    // then freed and what was gathered of the payload dropped.
    LProcCommunStreamBuffer* TakeChunk(WPARAM wParam, LPARAM lParam, const char16_t* source);
    // Drops the payloads of senders that are gone (but keep), freeing their
    // slots.
    void DropGoneSenders(int keep, const char16_t* source);
    // Frees the slot and drops the payload's buffer after the last chunk.
    void FinishPayload(WPARAM wParam, LPARAM lParam);
    LProcCommunBufferMap::Key KeyOf(WPARAM wParam, LPARAM lParam) const;

    std::unique_ptr<LSharedMemoryStream> m_stream;
    std::unique_ptr<proccommun::Area> m_area;
    LProcCommunNotifyEvent* m_notify = nullptr;
    HWND m_published = 0;

    DECLARE_MESSAGE_MAP()
};

// The receiver as applications hold it.
class LProcCommunIncept {
public:
    // Throws what the receiver's constructor throws.
    LProcCommunIncept(const std::u16string& name, LProcCommunNotifyEvent* notify, HWND parent = 0);
    ~LProcCommunIncept();

    LProcCommunIncept(const LProcCommunIncept&) = delete;
    LProcCommunIncept& operator=(const LProcCommunIncept&) = delete;

    LProcCommunInceptObject* GetObject() const { return m_object.get(); }

private:
    std::unique_ptr<LProcCommunInceptObject> m_object;
};
