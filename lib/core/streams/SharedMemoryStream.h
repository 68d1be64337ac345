// The stream over a named shared-memory area that several processes map.
//
// The area starts with a 20-byte header that every process sees (little-
// endian):
//
//   offset 0   u32       size: the number of data bytes, written by the creator
//   offset 4   12 bytes  reserved: never read nor written here; zero when new
//   offset 16  u32       position: the current position, shared by all
//   offset 20  ...       data
//
// The creating object makes the area 20 bytes larger than the size it is
// given, or attaches to the area of that name when another process made it
// first, and then writes size and position 0 into the header. An opening
// object uses the header as it finds it. The area lives while any process
// holds it and disappears with its last holder.
//
// The header words may have been written by any other process, so they are
// not trusted: on every operation the size is taken as at most the data bytes
// this process really mapped, and the position as at most that size. An area
// that is smaller than its creator asked for (made first by a peer with
// another size) keeps its extent; the creator writes the size that fits, and
// the stream never reaches past the mapping. GetMappedExtent tells a user such
// as the channel how much was really mapped.
//
// The area is private to the user: the platform layer gives every named area
// owner-only access and refuses one that another user owns or that grants
// access to others.
//
// Growing does not keep the data: SetSize by the owner makes the area anew
// (zeroed when no other process holds it) with position 0. So a CopyFrom
// that reaches past the size, which grows the stream first, loses the old
// bytes and writes the copy from position 0, wherever the position stood;
// with another holder the area keeps its extent and the copy is cut to what
// fits. Users that need the old bytes size the area before they fill it.
//
// Nothing is locked: processes that Read and Write at the same time race on
// the shared position. Users hand the data over by other means.
#pragma once

#include "lib/core/streams/Stream.h"
#include "platform/win32/types/Types.h"

#include <concepts>
#include <cstdint>
#include <string>

class LSharedMemoryStream : public LStream {
public:
    // The header's size, and the offsets of its two words.
    static constexpr uint32_t kHeaderSize = 20;
    static constexpr uint32_t kSizeOffset = 0;
    static constexpr uint32_t kPositionOffset = 16;

    // Creates the area `name` with room for size data bytes, or attaches to
    // the live area of that name; writes the size (at most what the area
    // holds) and position 0. Throws "CreateFileMapping() failed with error " or
    // "MapViewOfFile() failed with error " + the system's error text + ":" +
    // name, as narrow text; nothing is left held then.
    LSharedMemoryStream(std::u16string name, uint32_t size);
    // Opens the live area `name`; writes nothing. Throws "OpenFileMapping()
    // failed with error " or "MapViewOfFile() failed with error " + text + ":"
    // + name.
    explicit LSharedMemoryStream(std::u16string name);
    // Unmaps the view and closes the mapping; never throws (failures are
    // logged).
    ~LSharedMemoryStream() override;

    // ---- LStream slots ------------------------------------------------------

    // The shared position, at most the size.
    uint64_t GetPosition() const override;
    // Stores the position, or the size when it lies beyond it.
    void SetPosition(uint64_t position) override;
    // The 32-bit form of SetPosition. A template, so that a plain int or a
    // literal still goes to the 64-bit slot instead of being ambiguous.
    template <std::same_as<uint32_t> T>
    void SetPosition(T position)
    {
        SetPosition(static_cast<uint64_t>(position));
    }
    // The header's size, at most the data bytes mapped.
    uint64_t GetSize() const override;
    // Owner: lets go of the area and creates it again under the same name with
    // the new size, writing size and position 0. When no other process holds
    // the area it comes back new and zeroed; when one does, the same area
    // comes back with its extent. A size of 4 GiB or more throws the
    // "CreateFileMapping() failed" text and keeps the area. When creating
    // again fails, the text is thrown and the stream is left empty (size 0, no
    // memory). Not owner: does nothing.
    void SetSize(uint64_t size) override;
    // Copies min(count, size - position) bytes from the data at the position
    // and advances; returns the bytes copied.
    uint32_t Read(void* buffer, uint32_t count) override;
    // Copies min(count, size - position) bytes to the data at the position
    // and advances; the area never grows. Returns the bytes copied.
    uint32_t Write(const void* buffer, uint32_t count) override;
    LStreamType GetStreamType() const override { return stSharedMemory; }

    // The data (offset 20 of the view); null when the stream holds no area.
    virtual BYTE* GetMemory();

    // ---- Own operations ------------------------------------------------------

    // The name as the caller gave it, as narrow text (code page 54936).
    std::string GetName() const;
    // The bytes really mapped, header included (0 when the stream holds no
    // area); the data can hold GetMappedExtent() - kHeaderSize bytes whatever
    // the header says.
    uint64_t GetMappedExtent() const { return m_extent; }

    // Read as many bytes as the string is long (two a unit for the wide form)
    // from the position; when fewer remain, throw "Attempting to read beyond
    // end of buffer" and read nothing. The string is rebuilt from the bytes
    // and trimmed with LStringA::TrimRight or LStringW::TrimRight; the
    // position advances by the bytes read.
    LSharedMemoryStream& operator>>(std::string& text);
    LSharedMemoryStream& operator>>(std::u16string& text);
    // Write the characters (two bytes a unit for the wide form) at the
    // position; when fewer bytes remain, throw "Attempting to read beyond end
    // of buffer" and write nothing. The position advances by the bytes
    // written.
    LSharedMemoryStream& operator<<(std::string text);
    LSharedMemoryStream& operator<<(std::u16string text);

private:
    // Creates or attaches and writes the header; throws as the constructor.
    void Create(uint32_t size);
    // Opens and maps; throws as the opening constructor.
    void Open();
    // Maps the whole area behind m_mapping and records the view; on failure
    // closes the mapping and throws the MapViewOfFile text.
    void MapWhole();
    // Unmaps and closes; the stream then holds nothing.
    void Release();

    // Effective header values, read once each: the size clipped to the data
    // bytes mapped, the position clipped to that size.
    uint32_t LoadSize() const;
    uint32_t LoadPosition(uint32_t size) const;
    void StorePosition(uint32_t position);

    // Copies count bytes between buffer and the data at the position, towards
    // the data when toData, and advances. With clip, fewer bytes when fewer
    // remain; without, too few remaining throws the end-of-buffer text and
    // nothing moves. Returns the bytes copied.
    uint32_t Move(void* buffer, size_t count, bool toData, bool clip);

    // The failure text: call + "() failed with error " + error text + ":" +
    // name, narrow.
    [[noreturn]] void ThrowFailure(const char16_t* call, DWORD error) const;

    std::u16string m_name;
    BYTE* m_header = nullptr;  // the view, offset 0
    BYTE* m_data = nullptr;    // offset 20 of the view
    HANDLE m_mapping = nullptr;
    uint64_t m_extent = 0;  // bytes mapped, header included
    bool m_owner;
};
