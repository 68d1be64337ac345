// The sending end of the process channel (see ProcCommunWire.h).
//
// Each send reads the receiver window from the shared area (a send while no
// receiver is published does nothing), claims a free slot, writes the
// payload and posts or sends the window message. Nothing comes back from the
// receiver. One thread per process sends on an endpoint at a time: the
// receiver reassembles streams and commands per sending process.
#pragma once

#include "lib/core/variants/LVariant.h"
#include "lib/core/variants/LVariantList.h"
#include "lib/core/streams/Stream.h"
#include "platform/win32/types/Types.h"

#include <memory>
#include <string>

class LSharedMemoryStream;
namespace proccommun {
class Area;
}

class LProcCommunSendObject {
public:
    // Throws "Process communication identifies the name can not be empty! "
    // for a blank name, and what opening the area throws (also for an area
    // too small for the channel). Writes nothing into the area.
    explicit LProcCommunSendObject(const std::u16string& name);
    ~LProcCommunSendObject();

    LProcCommunSendObject(const LProcCommunSendObject&) = delete;
    LProcCommunSendObject& operator=(const LProcCommunSendObject&) = delete;

    // Whether a receiver has published its window.
    bool IsConnected();
    // Posts the value; no slot is used.
    void SendInteger(int value);
    // At most 8192 UTF-16 units, in one slot; a longer text is refused with a
    // log entry. A post that fails gives the slot back.
    void SendString(const std::u16string& text);
    // The whole stream, from position 0, in chunks of 16383 bytes: every chunk
    // but the last is sent and waited for, the last is posted. An empty
    // stream sends nothing. The stream's position is moved.
    void SendStream(LStream& stream);
    // The command as 4 little-endian bytes followed by the binary form of the
    // values, chunked as a stream.
    void SendCommand(int command, const LVariantList& values);

private:
    // The first free slot, claimed with count. While none is free, five
    // pauses of up to 50 ms each (cut short when a receiver frees a slot),
    // then an error entry under source and -1. A count of 0 only looks for a
    // free slot.
    int FindFreeSlot(const char16_t* source, uint32_t count);
    // Sends size bytes of the source from its position through the claimed
    // slot with the message. A chunk the receiver cannot take (its window is
    // gone) gives the slot back and drops the rest.
    void SendChunks(HWND receiver, int slot, LStream& source, uint32_t size, UINT message);
    // The published receiver window; 0 while none, or when the area is broken.
    HWND Receiver();

    std::unique_ptr<LSharedMemoryStream> m_stream;
    std::unique_ptr<proccommun::Area> m_area;
};

// The sender as applications hold it.
class LProcCommunSend {
public:
    explicit LProcCommunSend(const std::u16string& name);
    ~LProcCommunSend();

    LProcCommunSend(const LProcCommunSend&) = delete;
    LProcCommunSend& operator=(const LProcCommunSend&) = delete;

    bool IsConnected();
    void SendInteger(int value);
    void SendString(std::u16string text);
    void SendStream(LStream& stream);
    void SendCommand(int command, const LVariantList& values);
    // One value as a one-value list; an empty value as an empty list.
    void SendCommand(int command, const LVariant& value);

private:
    std::unique_ptr<LProcCommunSendObject> m_object;
};
