#include "lib/core/streams/SharedMemoryStream.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/base/Exception.h"
#include "lib/base/text/LString.h"
#include "lib/base/paths/Utils.h"
#include "platform/win32/files/FileMapping.h"
#include "platform/win32/types/Handle.h"
#include "platform/win32/types/LastError.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// The stream family's log entries name the file Stream, whichever kind
// reports.
constexpr const char* kLogFile = "Stream.cpp";

constexpr const char* kBeyondEnd = "Attempting to read beyond end of buffer";

// The header words are shared with other processes, which may write them at
// any time: each is read and written as one 32-bit access. Both offsets are
// 4-byte aligned, as the view starts on a page.
uint32_t LoadWord(BYTE* header, uint32_t offset)
{
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(header + offset)).load(std::memory_order_relaxed);
}

void StoreWord(BYTE* header, uint32_t offset, uint32_t value)
{
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(header + offset)).store(value, std::memory_order_relaxed);
}

}  // namespace

LSharedMemoryStream::LSharedMemoryStream(std::u16string name, uint32_t size) : m_name(std::move(name)), m_owner(true)
{
    Create(size);
}

LSharedMemoryStream::LSharedMemoryStream(std::u16string name) : m_name(std::move(name)), m_owner(false) { Open(); }

LSharedMemoryStream::~LSharedMemoryStream()
{
    try {
        Release();
    } catch (const std::exception& e) {
        LogException(e, kLogFile, __LINE__);
    } catch (...) {
        Log(2, u"LSharedMemoryStream::~LSharedMemoryStream", u"An unknown exception error!");
    }
}

// ---- Creating, opening, letting go ----------------------------------------------------------

void LSharedMemoryStream::Create(uint32_t size)
{
    // Default security: on this system every named area is private to the
    // user, and its descriptors are never inherited by child processes.
    const uint64_t extent = uint64_t{size} + kHeaderSize;
    m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE,
                                   nullptr,
                                   PAGE_READWRITE,
                                   static_cast<DWORD>(extent >> 32),
                                   static_cast<DWORD>(extent),
                                   m_name.c_str());
    if (!m_mapping) {
        ThrowFailure(u"CreateFileMapping", GetLastError());
    }
    MapWhole();

    // An area that another process made first keeps its extent, which may
    // hold fewer bytes than asked for; the size written is what fits.
    const uint64_t room = m_extent - kHeaderSize;
    uint32_t stored = size;
    if (room < size) {
        stored = static_cast<uint32_t>(room);
        Log(2,
            u"LSharedMemoryStream::Create",
            u"The existing area holds " + LStringW(stored) + u" data bytes, " + LStringW(size) + u" asked:" + m_name);
    }
    StoreWord(m_header, kSizeOffset, stored);
    StoreWord(m_header, kPositionOffset, 0);
}

void LSharedMemoryStream::Open()
{
    m_mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, m_name.c_str());
    if (!m_mapping) {
        ThrowFailure(u"OpenFileMapping", GetLastError());
    }
    MapWhole();
}

void LSharedMemoryStream::MapWhole()
{
    void* view = MapViewOfFile(m_mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    DWORD error = GetLastError();
    const uint64_t extent = view ? win32::GetViewSize(view) : 0;
    if (view && extent < kHeaderSize) {
        // Made by a peer too small even for the header.
        UnmapViewOfFile(view);
        view = nullptr;
        error = ERROR_INSUFFICIENT_BUFFER;
    }
    if (!view) {
        CloseHandle(m_mapping);
        m_mapping = nullptr;
        ThrowFailure(u"MapViewOfFile", error);
    }
    m_header = static_cast<BYTE*>(view);
    m_data = m_header + kHeaderSize;
    m_extent = extent;
}

void LSharedMemoryStream::Release()
{
    BYTE* view = std::exchange(m_header, nullptr);
    HANDLE mapping = std::exchange(m_mapping, nullptr);
    m_data = nullptr;
    m_extent = 0;
    if (view) {
        UnmapViewOfFile(view);
    }
    if (mapping) {
        CloseHandle(mapping);
    }
}

void LSharedMemoryStream::ThrowFailure(const char16_t* call, DWORD error) const
{
    LStringW text(call);
    text += u"() failed with error ";
    text += SysErrorMessage(error);
    text += u":";
    text += m_name;
    throw LException(LStringA(text));
}

// ---- Header -------------------------------------------------------------------------------

uint32_t LSharedMemoryStream::LoadSize() const
{
    if (!m_header) {
        return 0;
    }
    const uint64_t room = m_extent - kHeaderSize;
    return static_cast<uint32_t>(std::min<uint64_t>(LoadWord(m_header, kSizeOffset), room));
}

uint32_t LSharedMemoryStream::LoadPosition(uint32_t size) const
{
    return m_header ? std::min(LoadWord(m_header, kPositionOffset), size) : 0;
}

void LSharedMemoryStream::StorePosition(uint32_t position)
{
    if (m_header) {
        StoreWord(m_header, kPositionOffset, position);
    }
}

// ---- LStream slots -------------------------------------------------------------------------

uint64_t LSharedMemoryStream::GetPosition() const { return LoadPosition(LoadSize()); }

void LSharedMemoryStream::SetPosition(uint64_t position)
{
    const uint32_t size = LoadSize();
    StorePosition(static_cast<uint32_t>(std::min<uint64_t>(position, size)));
}

uint64_t LSharedMemoryStream::GetSize() const { return LoadSize(); }

void LSharedMemoryStream::SetSize(uint64_t size)
{
    if (!m_owner) {
        return;
    }
    if (size > std::numeric_limits<uint32_t>::max()) {
        ThrowFailure(u"CreateFileMapping", ERROR_INVALID_PARAMETER);
    }
    // Letting go first means that, with no other holder, the area comes back
    // new at the new size rather than attached at the old extent.
    Release();
    Create(static_cast<uint32_t>(size));
}

uint32_t LSharedMemoryStream::Read(void* buffer, uint32_t count) { return Move(buffer, count, false, true); }

uint32_t LSharedMemoryStream::Write(const void* buffer, uint32_t count)
{
    return Move(const_cast<void*>(buffer), count, true, true);
}

BYTE* LSharedMemoryStream::GetMemory() { return m_data; }

// ---- Own operations --------------------------------------------------------------------------

std::string LSharedMemoryStream::GetName() const { return LStringA(m_name); }

uint32_t LSharedMemoryStream::Move(void* buffer, size_t count, bool toData, bool clip)
{
    // Size and position are read once, so a peer that rewrites them meanwhile
    // cannot make this copy reach past the mapping.
    const uint32_t size = LoadSize();
    const uint32_t position = LoadPosition(size);
    const uint32_t left = size - position;
    if (count > left && !clip) {
        throw LException(kBeyondEnd);
    }
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, left));
    if (n > 0) {
        // memmove: the buffer may lie in the data itself.
        if (toData) {
            std::memmove(m_data + position, buffer, n);
        } else {
            std::memmove(buffer, m_data + position, n);
        }
    }
    StorePosition(position + n);
    return n;
}

LSharedMemoryStream& LSharedMemoryStream::operator>>(std::string& text)
{
    // The bytes are copied out before they are looked at: another process
    // may be writing them meanwhile.
    LStringA field;
    field.resize(text.size());
    Move(field.data(), field.size(), false, false);
    text = field.TrimRight();
    return *this;
}

LSharedMemoryStream& LSharedMemoryStream::operator>>(std::u16string& text)
{
    LStringW field;
    field.resize(text.size());
    Move(field.data(), field.size() * sizeof(char16_t), false, false);
    text = field.TrimRight();
    return *this;
}

LSharedMemoryStream& LSharedMemoryStream::operator<<(std::string text)
{
    Move(text.data(), text.size(), true, false);
    return *this;
}

LSharedMemoryStream& LSharedMemoryStream::operator<<(std::u16string text)
{
    Move(text.data(), text.size() * sizeof(char16_t), true, false);
    return *this;
}
