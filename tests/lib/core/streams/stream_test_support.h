// Fake streams for the stream tests: a source that makes its bytes on the fly
// and records how it is read, and a sink that checks what it is given without
// storing it. Both keep a position and size as a file does.
#pragma once

#include "lib/core/streams/Stream.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace streamtest {

// Byte i of every fake stream.
inline BYTE PatternByte(uint64_t i) { return static_cast<BYTE>((i * 2654435761u) >> 13); }

inline std::string PatternBytes(uint64_t first, size_t count)
{
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(PatternByte(first + i));
    return bytes;
}

// The bytes of a memory stream, its whole size.
inline std::string Contents(const LMemoryStream& stream) { return testsupport::MemoryBytes(stream); }

// The stream after writing bytes at its position and rewinding it.
inline LMemoryStream& Filled(LMemoryStream& stream, const std::string& bytes)
{
    stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    stream.SetPosition(0);
    return stream;
}

// A stream of `size` pattern bytes that exist only when read. Uses the base
// Seek and CopyFrom.
class PatternSource : public LStream {
public:
    explicit PatternSource(uint64_t size, LStreamType type = stFile) : m_size(size), m_type(type) {}

    uint64_t GetPosition() const override { return m_position; }
    void SetPosition(uint64_t position) override { m_position = std::min(position, m_size); }
    uint64_t GetSize() const override { return m_size; }
    void SetSize(uint64_t size) override
    {
        m_size = size;
        m_position = std::min(m_position, m_size);
    }
    // Delivers at most maxPiece bytes a call; reports overReport bytes more
    // than it delivered.
    uint32_t Read(void* buffer, uint32_t count) override
    {
        reads.push_back(count);
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>({count, m_size - m_position, maxPiece}));
        auto* to = static_cast<BYTE*>(buffer);
        for (uint32_t i = 0; i < n; ++i)
            to[i] = PatternByte(m_position + i);
        m_position += n;
        return n + overReport;
    }
    uint32_t Write(const void*, uint32_t) override { return 0; }
    LStreamType GetStreamType() const override { return m_type; }

    std::vector<uint32_t> reads;
    uint64_t maxPiece = UINT32_MAX;
    uint32_t overReport = 0;

private:
    uint64_t m_position = 0;
    uint64_t m_size;
    LStreamType m_type;
};

// A stream that takes every byte written, checks that byte number k of its
// content is PatternByte(first + k), and stores nothing.
class PatternSink : public LStream {
public:
    explicit PatternSink(uint64_t first = 0) : m_first(first) {}

    uint64_t GetPosition() const override { return m_position; }
    void SetPosition(uint64_t position) override { m_position = std::min(position, m_size); }
    uint64_t GetSize() const override { return m_size; }
    void SetSize(uint64_t size) override
    {
        sizes.push_back(size);
        m_size = size;
        m_position = std::min(m_position, m_size);
    }
    uint32_t Read(void*, uint32_t) override { return 0; }
    // Reports underReport bytes fewer than it took.
    uint32_t Write(const void* buffer, uint32_t count) override
    {
        writes.push_back(count);
        const auto* from = static_cast<const BYTE*>(buffer);
        for (uint32_t i = 0; i < count; ++i)
            if (from[i] != PatternByte(m_first + m_position + i))
                ++mismatches;
        m_position += count;
        m_size = std::max(m_size, m_position);
        return count - std::min(count, underReport);
    }
    LStreamType GetStreamType() const override { return stFile; }

    std::vector<uint32_t> writes;
    std::vector<uint64_t> sizes;
    uint64_t mismatches = 0;
    uint32_t underReport = 0;

private:
    uint64_t m_position = 0;
    uint64_t m_size = 0;
    uint64_t m_first;
};

// A private folder for one test (testsupport::TempFolder), with the path
// forms the stream tests use.
class TempFolder : public testsupport::TempFolder {
public:
    TempFolder() : testsupport::TempFolder("lhost-stream") {}

    const std::string& path() const { return testsupport::TempFolder::Path(); }
    std::string Path(const std::string& name) const { return *this / name; }
    // The same path as library (UTF-16) text.
    std::u16string WidePath(const std::string& name) const
    {
        const std::string path = Path(name);
        return std::u16string(path.begin(), path.end());
    }
};

// The whole file, or "" when it cannot be read.
inline std::string ReadFile(const std::string& path) { return testsupport::FileBytes(path); }

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The text of the exception that call throws, or "" when none.
inline std::string Thrown(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace streamtest
