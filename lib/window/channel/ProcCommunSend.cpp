#include "lib/window/channel/ProcCommunSend.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/streams/SharedMemoryStream.h"
#include "lib/base/text/LString.h"
#include "lib/window/channel/ProcCommunWire.h"
#include "platform/win32/types/Ids.h"
#include "platform/win32/types/LastError.h"
#include "platform/win32/x11/WinUser.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <vector>

using namespace proccommun;

namespace {

constexpr const char16_t* kStringSource = u"LProcCommunSendObject::SendString";
constexpr const char16_t* kStreamSource = u"LProcCommunSendObject::SendStream";
constexpr const char16_t* kCommandSource = u"LProcCommunSendObject::SendCommand";

WPARAM ThisProcess() { return static_cast<WPARAM>(GetCurrentProcessId()); }

}  // namespace

LProcCommunSendObject::LProcCommunSendObject(const std::u16string& name)
{
    const std::u16string areaName = AreaName(name);
    m_stream = OpenArea(areaName);
    m_area = std::make_unique<Area>(m_stream->GetMemory(), areaName);
}

LProcCommunSendObject::~LProcCommunSendObject() = default;

bool LProcCommunSendObject::IsConnected() { return m_area->Intact() && m_area->LoadWindow() != 0; }

HWND LProcCommunSendObject::Receiver() { return m_area->Intact() ? m_area->LoadWindow() : 0; }

void LProcCommunSendObject::SendInteger(int value)
{
    const HWND receiver = Receiver();
    if (receiver == 0)
        return;
    PostMessageW(receiver, kIntegerMessage, ThisProcess(), static_cast<LPARAM>(value));
}

int LProcCommunSendObject::FindFreeSlot(const char16_t* source, uint32_t count)
{
    // Five pauses of up to 50 ms. A pause ends early when a receiver frees a
    // slot; when another sender took it first, the same pause goes on for
    // what is left of it, so a send gives up only after 250 ms without a
    // free slot.
    for (int pause = 0; pause < kSlotScans; ++pause) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kScanPauseMs);
        do {
            for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
                const bool found = count == 0 ? m_area->LoadCount(slot) == 0 : m_area->ClaimSlot(slot, count);
                if (found)
                    return static_cast<int>(slot);
            }
            if (m_area->Broken())
                return -1;
        } while (m_area->AwaitFreeSlot(deadline));
        if (m_area->Broken())
            return -1;
    }
    Log(2, source, u"No free slot in the process communication area; the message is dropped");
    return -1;
}

void LProcCommunSendObject::SendString(const std::u16string& text)
{
    const HWND receiver = Receiver();
    if (receiver == 0)
        return;
    if (text.size() > kMaxStringUnits) {
        Log(2,
            kStringSource,
            u"String of " + LStringW(static_cast<unsigned long>(text.size())) +
                u" UTF-16 units exceeds the 8192-unit slot; not sent");
        return;
    }
    // An empty text claims its slot with a count of 1, which a receiver reads
    // as 0 units: a count of 0 would leave the slot free while the message is
    // on its way, for another sender to take and the receiver to free.
    const auto bytes = static_cast<uint32_t>(text.size() * sizeof(char16_t));
    const uint32_t count = bytes == 0 ? 1 : bytes;
    const int slot = FindFreeSlot(kStringSource, count);
    if (slot < 0)
        return;
    if (!m_area->WriteData(slot, text.data(), bytes))
        return;
    m_area->StoreCount(slot, count);
    if (!PostMessageW(receiver, kStringMessage, ThisProcess(), static_cast<LPARAM>(slot))) {
        // No receiver will free the slot: it is given back.
        m_area->ReleaseSlot(slot, count);
    }
}

void LProcCommunSendObject::SendChunks(HWND receiver, int slot, LStream& source, uint32_t size, UINT message)
{
    uint32_t left = size;
    bool sentAny = false;
    std::vector<BYTE> chunk(kChunkSize);
    try {
        while (left > 0) {
            const bool last = left <= kChunkSize;
            const uint32_t count = last ? left : kChunkSize;
            source.ReadBuffer(chunk.data(), count);
            if (!m_area->StoreFlag(slot, last ? kLastChunk : 0) || !m_area->WriteData(slot, chunk.data(), count)) {
                return;  // the area is broken (logged)
            }
            m_area->StoreCount(slot, count);
            sentAny = true;
            bool delivered = false;
            if (last) {
                delivered = PostMessageW(receiver, message, ThisProcess(), static_cast<LPARAM>(slot)) != FALSE;
            } else {
                // Returns once the receiver has taken the chunk, or at once
                // with ERROR_INVALID_WINDOW_HANDLE when its window is gone.
                SetLastError(ERROR_SUCCESS);
                SendMessageW(receiver, message, ThisProcess(), static_cast<LPARAM>(slot));
                delivered = GetLastError() != ERROR_INVALID_WINDOW_HANDLE;
            }
            if (!delivered) {
                // No receiver will free the slot or read the rest: the slot
                // is given back and the payload dropped.
                m_area->ReleaseSlot(slot, count);
                return;
            }
            left -= count;
        }
    } catch (...) {
        // The source failed before anything went out: the claimed slot is
        // given back, since no receiver will free it.
        if (!sentAny)
            m_area->FreeSlot(slot);
        throw;
    }
}

void LProcCommunSendObject::SendStream(LStream& stream)
{
    const HWND receiver = Receiver();
    if (receiver == 0)
        return;
    const uint64_t size = stream.GetSize();
    // Sizes travel as signed 32-bit numbers; a larger stream would be cut.
    if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        Log(2,
            kStreamSource,
            u"Stream of " + LStringW(static_cast<unsigned long long>(size)) +
                u" bytes is larger than the channel carries; not sent");
        return;
    }
    const auto n = static_cast<uint32_t>(size);
    // An empty stream only looks for a free slot and then sends nothing.
    const int slot = FindFreeSlot(kStreamSource, std::min(n, kChunkSize));
    if (slot < 0)
        return;
    stream.SetPosition(static_cast<uint64_t>(0));
    if (n == 0)
        return;
    SendChunks(receiver, slot, stream, n, kStreamMessage);
}

void LProcCommunSendObject::SendCommand(int command, const LVariantList& values)
{
    const HWND receiver = Receiver();
    if (receiver == 0)
        return;
    // The slot is claimed before the payload is built; the count is written
    // again with the first chunk.
    const int slot = FindFreeSlot(kCommandSource, kChunkSize);
    if (slot < 0)
        return;
    LMemoryStream payload(8192);
    try {
        payload << static_cast<int32_t>(command);
        VariantListToStream(values, payload);
    } catch (...) {
        // Nothing was written yet: the claimed slot is given back.
        m_area->FreeSlot(slot);
        throw;
    }
    const uint64_t size = payload.GetSize();
    payload.SetPosition(static_cast<uint64_t>(0));
    SendChunks(receiver, slot, payload, static_cast<uint32_t>(size), kCommandMessage);
}

// ---- LProcCommunSend ----------------------------------------------------------

LProcCommunSend::LProcCommunSend(const std::u16string& name) : m_object(std::make_unique<LProcCommunSendObject>(name))
{}

LProcCommunSend::~LProcCommunSend() = default;

bool LProcCommunSend::IsConnected() { return m_object->IsConnected(); }

void LProcCommunSend::SendInteger(int value) { m_object->SendInteger(value); }

void LProcCommunSend::SendString(std::u16string text) { m_object->SendString(text); }

void LProcCommunSend::SendStream(LStream& stream) { m_object->SendStream(stream); }

void LProcCommunSend::SendCommand(int command, const LVariantList& values) { m_object->SendCommand(command, values); }

void LProcCommunSend::SendCommand(int command, const LVariant& value)
{
    LVariantList values;
    if (!value.IsEmpty())
        values.push_back(value);
    m_object->SendCommand(command, values);
}
