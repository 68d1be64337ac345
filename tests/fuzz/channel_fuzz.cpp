// The receiving end of the process channel (LProcCommunInceptObject) over
// the shared area, as a peer process writes it: the input is a run of
// records, each writing one slot's flag, count and data through a second
// mapping of the area (the peer's view) and then handing the receiver the
// channel message that names the slot. The receiver is made without a main
// window, so no X display is needed: it publishes window 0, and the messages
// go straight to its WindowProc, the entry point that message dispatch
// calls. Slot indexes, counts and flags come from the input unchecked, as a
// forged or broken peer would send them.
//
// A record: byte m (bits 0-1 the message 0x401, 0x402, 0x403, 0x405; bit 2 a
// count of its own instead of the data's length), byte slot (signed), byte
// flag, u16 data length, the data, then the u32 count when bit 2 is set. An
// integer message takes a u32 value instead of the slot fields.
//
// Beyond not failing, the receiver must behave as the channel's layout says:
// an integer arrives as its value; a string slot with a count up to 16384
// arrives as count / 2 units of the slot's data; chunks with counts up to
// 16383 gather per slot, and the chunk flagged last delivers them all as a
// stream, or as a command (the first four bytes, little-endian, missing ones
// 0) and a value list whose binary form decodes without a malformed record; a
// larger count drops the payload; the slot is freed (its count 0) after a
// string, a refused count and a last chunk, and kept otherwise; a bad slot
// index changes nothing.
#include "lib/core/streams/SharedMemoryStream.h"
#include "lib/core/variants/LVariantList.h"
#include "lib/core/variants/VariantListDecoder.h"
#include "lib/window/channel/ProcCommunIncept.h"
#include "lib/window/channel/ProcCommunWire.h"
#include "platform/afx/AfxApp.h"
#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace proccommun;

struct Event {
    UINT message = 0;
    int value = 0;
    std::string bytes;
    std::u16string text;
    std::string values;  // the binary form of a command's value list
};

std::string BinaryOf(const LVariantList& values)
{
    LMemoryStream stream;
    VariantListToStream(values, stream);
    return std::string(reinterpret_cast<const char*>(stream.GetMemory()), static_cast<size_t>(stream.GetSize()));
}

class Recorder : public LProcCommunNotifyEvent {
public:
    void OnProcInteger(int, int value) override { events.push_back(Event{kIntegerMessage, value, {}, {}, {}}); }
    void OnProcString(int, std::u16string text) override
    {
        events.push_back(Event{kStringMessage, 0, {}, std::move(text), {}});
    }
    void OnProcStream(int, LStream* stream) override
    {
        FUZZ_CHECK(stream->GetPosition() == 0);
        std::string bytes(static_cast<size_t>(stream->GetSize()), '\0');
        FUZZ_CHECK(stream->Read(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size());
        events.push_back(Event{kStreamMessage, 0, std::move(bytes), {}, {}});
    }
    void OnProcCommand(int, int command, LVariantList& values) override
    {
        events.push_back(Event{kCommandMessage, command, {}, {}, BinaryOf(values)});
    }
    std::vector<Event> events;
};

// The receiver and the peer's view of its area, made once for the process.
struct Channel {
    Channel()
    {
        CWinApp::m_pMainWnd = nullptr;
        const std::u16string name = u"lhost-fuzz-channel-" + std::u16string(LStringW(static_cast<int>(getpid())));
        receiver = std::make_unique<LProcCommunIncept>(name, &recorder, 0);
        peer = OpenArea(AreaName(name));
        area = peer->GetMemory();
    }
    Recorder recorder;
    std::unique_ptr<LProcCommunIncept> receiver;
    std::unique_ptr<LSharedMemoryStream> peer;
    BYTE* area = nullptr;
};

Channel& TheChannel()
{
    static Channel channel;
    return channel;
}

BYTE* SlotOf(BYTE* area, int slot) { return area + kSlotsOffset + static_cast<uint32_t>(slot) * kSlotSize; }

uint32_t CountOf(BYTE* area, int slot)
{
    uint32_t count;
    std::memcpy(&count, SlotOf(area, slot) + kCountOffset, 4);
    return count;
}

constexpr UINT kMessages[] = {kIntegerMessage, kStringMessage, kStreamMessage, kCommandMessage};

// Gathered payloads beyond this stay under the receiver's caps per sender.
constexpr uint64_t kMaxGathered = 4u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Channel& channel = TheChannel();
    LProcCommunInceptObject* receiver = channel.receiver->GetObject();
    BYTE* area = channel.area;
    // Every input starts from an empty area (the slots the last one wrote are
    // cleared) and no gathered payloads.
    static std::array<bool, kSlotCount> written{};
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        if (written[slot])
            std::memset(SlotOf(area, static_cast<int>(slot)), 0, kSlotSize);
        written[slot] = false;
    }
    LProcCommunBufferMap::Instance().RemoveReceiver(receiver);
    std::vector<Event>& events = channel.recorder.events;
    events.clear();

    const WPARAM sender = static_cast<WPARAM>(getpid());
    std::array<std::string, kSlotCount> gathered;
    uint64_t gatheredBytes = 0;
    fuzzsupport::Reader in(data, size);
    while (!in.Empty()) {
        const uint8_t selector = in.Byte();
        const UINT message = kMessages[selector & 3];
        if (message == kIntegerMessage) {
            const auto value = static_cast<int32_t>(in.U32());
            receiver->WindowProc(message, sender, static_cast<LPARAM>(value));
            FUZZ_CHECK(events.size() == 1 && events[0].message == message && events[0].value == value);
            events.clear();
            continue;
        }
        const int slot = static_cast<int8_t>(in.Byte());
        const uint8_t flag = in.Byte();
        const std::string bytes = in.Bytes(std::min<size_t>(in.U16(), kSlotDataSize));
        const uint32_t count = (selector & 4) != 0 ? in.U32() : static_cast<uint32_t>(bytes.size());
        const bool valid = IsValidSlot(slot);
        if (valid) {
            written[static_cast<size_t>(slot)] = true;
            BYTE* s = SlotOf(area, slot);
            s[kFlagOffset] = flag;
            std::memcpy(s + kCountOffset, &count, 4);
            std::memcpy(s + kDataOffset, bytes.data(), bytes.size());
        }
        if (message != kStringMessage && valid && count <= kChunkSize) {
            if (gatheredBytes + count > kMaxGathered)
                break;
            gatheredBytes += count;
        }

        receiver->WindowProc(message, sender, static_cast<LPARAM>(slot));

        if (!valid) {
            FUZZ_CHECK(events.empty());
            continue;
        }
        const BYTE* slotData = SlotOf(area, slot) + kDataOffset;
        if (message == kStringMessage) {
            if (count <= kSlotDataSize) {
                FUZZ_CHECK(events.size() == 1 && events[0].message == message);
                const std::u16string& text = events[0].text;
                FUZZ_CHECK(text.size() == count / 2);
                FUZZ_CHECK(std::memcmp(text.data(), slotData, text.size() * 2) == 0);
            } else {
                FUZZ_CHECK(events.empty());
            }
            FUZZ_CHECK(CountOf(area, slot) == 0);
            events.clear();
            continue;
        }
        if (count > kChunkSize) {
            // The payload lost a piece: dropped whole, the slot freed.
            FUZZ_CHECK(events.empty());
            FUZZ_CHECK(CountOf(area, slot) == 0);
            gathered[static_cast<size_t>(slot)].clear();
            continue;
        }
        std::string& payload = gathered[static_cast<size_t>(slot)];
        payload.append(reinterpret_cast<const char*>(slotData), count);
        if (flag != kLastChunk) {
            FUZZ_CHECK(events.empty());
            FUZZ_CHECK(CountOf(area, slot) == count);
            continue;
        }
        FUZZ_CHECK(events.size() == 1 && events[0].message == message);
        FUZZ_CHECK(CountOf(area, slot) == 0);
        if (message == kStreamMessage) {
            FUZZ_CHECK(events[0].bytes == payload);
        } else {
            uint32_t command = 0;
            std::memcpy(&command, payload.data(), std::min<size_t>(payload.size(), 4));
            FUZZ_CHECK(events[0].value == static_cast<int>(command));
            // The decoded list's binary form is well formed (fuzz_variantlist
            // checks the values themselves).
            LMemoryStream stream;
            stream.WriteBuffer(events[0].values.data(), static_cast<uint32_t>(events[0].values.size()));
            stream.SetPosition(static_cast<uint64_t>(0));
            LVariantList again;
            FUZZ_CHECK(DecodeVariantRecords(stream, again).empty());
            FUZZ_CHECK(stream.GetPosition() == events[0].values.size());
        }
        payload.clear();
        events.clear();
    }
    LProcCommunBufferMap::Instance().RemoveReceiver(receiver);
    return 0;
}
