// The stream family's common interface and the growable memory stream.
//
// LStream is the library's one abstraction for a byte sequence: positions and
// sizes are 64-bit, the count of a single transfer is 32-bit. Every kind
// (file, memory, shared memory, queue, pipeline, quote, fragment) implements
// the ten virtual operations below, in this order. Failures are thrown as
// LException (lib/base/Exception.h) with the exact texts named here.
//
// LMemoryStream holds its bytes in one heap block that it owns. It carries
// every payload of the system: user messages, channel commands, value lists,
// JSON, INI files and ciphers. Its size stays below 4 GiB.
#pragma once

#include "platform/win32/types/Types.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

// The stream kind GetStreamType reports. stMemory promises that the bytes lie
// contiguously at LMemoryStream::GetMemory, so copies may use that memory
// directly instead of Read and Write.
enum LStreamType {
    stFile = 0,
    stMemory = 1,
    stFragment = 2,
    stSharedMemory = 3,
    stQueue = 4,
    stPipeline = 5,
};

class LStream {
public:
    // Origins of Seek.
    static constexpr int kFromBeginning = 0;
    static constexpr int kFromCurrent = 1;
    static constexpr int kFromEnd = 2;

    // The largest piece the base CopyFrom holds of a source that is not a
    // memory stream.
    static constexpr uint32_t kCopyChunkSize = 30720000;

    LStream() = default;
    LStream(const LStream&) = delete;
    LStream& operator=(const LStream&) = delete;

    // ---- The virtual slots, in their fixed order ----------------------------

    virtual ~LStream();
    virtual uint64_t GetPosition() const = 0;
    virtual void SetPosition(uint64_t position) = 0;
    virtual uint64_t GetSize() const = 0;
    virtual void SetSize(uint64_t size) = 0;
    // Copies count bytes (0: the whole source, which is rewound first) from
    // the source's position to this stream's position, growing this stream
    // first when the bytes go past its end. A memory source is written
    // straight from its memory and its position does not move; any other
    // source is read in pieces of at most kCopyChunkSize bytes and its
    // position advances. Returns the number of bytes written.
    virtual uint64_t CopyFrom(LStream& source, uint64_t count);
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    virtual uint32_t Write(const void* buffer, uint32_t count) = 0;
    // Origin 0 from the start, 1 from the position, 2 from the end; any other
    // origin does not move. A target before the start counts as 0; the
    // target is then clamped by SetPosition. Returns the new position.
    virtual uint64_t Seek(int64_t offset, int origin);
    virtual LStreamType GetStreamType() const = 0;

    // ---- Checked transfers --------------------------------------------------

    // Read(buffer, count); throws "Read out the flow of data errors!" when Read
    // reports more than count bytes. A short read is no error; the unread
    // tail of the buffer is set to zero.
    void ReadBuffer(void* buffer, uint32_t count);
    // Write(buffer, count); throws "To write flow data error!" unless Write
    // reports exactly count bytes.
    void WriteBuffer(const void* buffer, uint32_t count);

    // ---- Base64 -------------------------------------------------------------

    // Writes the Base64 text of count bytes (standard alphabet, '=' padding)
    // with one Write: a CR LF after every 76 characters ('=' included, also
    // after a last line of exactly 76), then one zero byte, in all exactly
    // 4*ceil(count/3) + 2*((count+2)/57) + 1 bytes. The 16-bit form takes
    // the low byte of each element. Null data or a count below 1 writes
    // nothing.
    void WriteBase64Encoded(const uint16_t* data, int count);
    void WriteBase64Encoded(const BYTE* data, int count);
    // Writes the bytes a Base64 text decodes to, with one Write. Characters
    // outside the alphabet (CR, LF, blanks, bytes 0x80 and above, and '=' in
    // the first or second place of a group) are skipped; '=' in the third or
    // fourth place ends the text. A group cut short keeps its whole bytes:
    // two characters give one byte, three give two. Null text or a length
    // of 0 or less writes nothing.
    void WriteBase64Decoded(const char* text, int length);
};

// The plain values the typed stream operators move as their memory image:
// trivially copyable values of 1, 2, 4, 8 or 16 bytes. Pointers (whose width
// differs between platforms and whose value means nothing elsewhere), arrays
// (a literal would write its terminator), bool (a byte read back may be no
// valid bool) and long double (10 bytes of value in 16) are refused. `long` is
// 8 bytes here: write 32-bit fields as int32_t/uint32_t.
template <typename T>
concept LStreamPlainValue =
    std::is_trivially_copyable_v<T> && !std::is_pointer_v<T> && !std::is_member_pointer_v<T> &&
    !std::is_null_pointer_v<T> && !std::is_array_v<T> && !std::is_same_v<std::remove_cv_t<T>, bool> &&
    !std::is_same_v<std::remove_cv_t<T>, long double> &&
    (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8 || sizeof(T) == 16);

class LMemoryStream : public LStream {
public:
    static constexpr uint32_t kDefaultBlockSize = 8192;

    // An empty stream; no memory is allocated until something is written.
    // blockSize is the allocation granularity, 0 for none.
    LMemoryStream();
    explicit LMemoryStream(uint32_t blockSize);
    // Frees the block; never throws (failures are logged).
    ~LMemoryStream() override;

    // ---- LStream slots ------------------------------------------------------

    uint64_t GetPosition() const override { return m_position; }
    // The position, or the size when p lies beyond it.
    void SetPosition(uint64_t position) override;
    uint64_t GetSize() const override { return m_size; }
    // Reallocates the block to follow the size (rounded up to the block size,
    // except that the current size is taken exactly, so SetSize(GetSize())
    // trims the block), unless the keep-capacity flag is set and the size
    // fits. Bytes exposed by growing are zero. The position is clamped to the
    // new size. A size of 4 GiB or more throws the allocation-failure text.
    void SetSize(uint64_t size) override;
    // Count 0: the source is rewound and all of it is copied. The source
    // Reads straight into this stream's memory at the position; this position
    // advances by what was read. Returns this stream's new position (not a
    // byte count).
    uint64_t CopyFrom(LStream& source, uint64_t count) override;
    // Copies min(count, size - position) bytes and advances.
    uint32_t Read(void* buffer, uint32_t count) override;
    // Writes at the position, growing the size as needed, and advances.
    // buffer may point into this stream's own memory.
    uint32_t Write(const void* buffer, uint32_t count) override;
    // Origin 0 from the start, 1 from the position, any other from the end; a
    // target before the start counts as 0, one past the end as the size.
    uint64_t Seek(int64_t offset, int origin) override;
    LStreamType GetStreamType() const override { return stMemory; }

    // ---- Slots 10 to 15 -----------------------------------------------------

    // SetSize(0) and position 0.
    virtual void Clear();
    // When the file exists, its bytes land at the position (the stream is not
    // emptied first; it is opened for reading, sharing with everyone); a
    // missing file clears the stream. Throws the file stream's texts.
    virtual void LoadFromFile(const std::u16string& path);
    // Reads everything the source has after its position into this stream at
    // this stream's position (growing it when needed); this position does not
    // move, nor are bytes beyond the ones read touched. Returns the bytes read.
    virtual uint64_t LoadFromStream(LStream& source);
    // Creates or truncates the file and saves the bytes from the position to
    // the end.
    virtual void SaveToFile(const std::u16string& path);
    // Writes the bytes from the position to the end at the target's position
    // (growing the target first when needed); this position does not move.
    // Returns what the target's Write returned.
    virtual uint32_t SaveToStream(LStream& target);
    // The first byte; null while nothing is allocated. A class that overrides
    // this needs `using LMemoryStream::GetMemory;` to keep the const form.
    virtual BYTE* GetMemory();
    const BYTE* GetMemory() const { return const_cast<LMemoryStream*>(this)->GetMemory(); }

    // ---- Capacity -----------------------------------------------------------

    // The allocation step of SetSize: n is rounded up to the block size
    // unless it is 0 or the current size; n = 0 frees the block. Allocation
    // failure throws SysErrorMessageA of the last error and keeps the block.
    // A capacity below the size cuts the size (and the position) to it.
    // Nothing over a caller's fixed buffer.
    void SetCapacity(uint32_t capacity);
    // Sets the block size and the keep-capacity flag; nothing over a
    // caller's fixed buffer.
    void SetBlockSize(uint32_t blockSize);
    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetBlockSize() const { return m_blockSize; }
    bool GetKeepCapacity() const { return m_keepCapacity; }

    // Empties this stream, then takes over other's position, memory, size,
    // capacity and block size without copying; other is left empty with no
    // block (its block size and flag unchanged). Returns other. Throws
    // "A stream over a fixed buffer cannot hand its memory over" when either
    // stream lies over a caller's fixed buffer, and changes nothing.
    LMemoryStream& MoveFrom(LMemoryStream& other);

    // ---- Raw writers --------------------------------------------------------

    // count zero bytes at the position (growing as Write does); advances.
    // Returns the bytes written (count).
    uint32_t WriteZeros(uint32_t count);
    // Sets every byte of the size to zero; the position does not move.
    void ZeroFill();
    // Grows the size to position + count when that lies beyond it (the new
    // bytes are zero) and moves the position forward by count.
    void Skip(uint32_t count);

    // ---- String writers -----------------------------------------------------
    // The characters without a terminator at the position (UTF-16 as two
    // little-endian bytes a unit), growing the size as needed; the position
    // advances by the bytes written. A null pointer is the empty text. The
    // pointer forms stop at the NUL; the string forms write every element,
    // NULs included.

    LMemoryStream& operator<<(const char* text);
    LMemoryStream& operator<<(const char16_t* text);
    LMemoryStream& operator<<(const std::string& text);
    LMemoryStream& operator<<(const std::u16string& text);
    void WriteText(const char* text);
    void WriteText(const char16_t* text);
    void WriteText(const std::string& text);
    void WriteText(const std::u16string& text);
    // Formats with LStringA's formatter (no length limit) or LStringW's (at
    // most 500 units), writes the result with WriteText and returns the
    // formatter's result. Never pass outside text as the format.
    int WriteFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int WriteFormat(const char16_t* format, ...);

    // ---- Fixed-width string readers -----------------------------------------
    // The string's current length says how much to read (bytes, or units of
    // two bytes), clipped to what remains after the position. Nothing to read
    // empties the string and leaves the position. Otherwise the string is
    // rebuilt from those bytes and trimmed with LStringA::TrimRight (cut at
    // the first NUL, trailing blanks dropped) or LStringW::TrimRight (trailing
    // blanks, then trailing NUL units, dropped), and the position advances by
    // the bytes taken. With an odd number of bytes left, the wide reader takes
    // the whole units only, and advances by their bytes.

    LMemoryStream& operator>>(std::string& text);
    LMemoryStream& operator>>(std::u16string& text);

    // The same for a field whose length came from the data itself: the
    // length (bytes, or units) is clipped to what remains before the string
    // is sized, so a bad length never allocates more than the stream holds. A
    // negative length reads nothing and empties the string.
    LMemoryStream& ReadText(std::string& text, int64_t length);
    LMemoryStream& ReadText(std::u16string& text, int64_t units);

    // ---- Converting writers -------------------------------------------------
    // Each converts its text and writes the result at the position; the size
    // then ends exactly after what was written (anything that lay beyond is
    // cut off) and the position stands there. A conversion that yields
    // nothing (an empty input with an explicit length, a code page that is
    // not converted) writes nothing and leaves the size as it was. A length
    // or count of -1 means up to the NUL; an explicit one counts every unit,
    // NULs included. Invalid input is replaced as the code-page layer does.

    // UTF-8 to UTF-16 units; with -1 the NUL is written as a 0 unit too.
    void WriteUTF8AsUnicode(const char* utf8, int length);
    // Text in codePage to UTF-16 units; with -1 the NUL is written too.
    void WriteCodePageAsUnicode(const char* text, int length, UINT codePage);
    // UTF-16 to codePage bytes (unmappable characters become '?'); with -1
    // the NUL byte is written too.
    void WriteUnicodeAsCodePage(const char16_t* text, int count, UINT codePage);
    // UTF-16 to UTF-8 bytes; the NUL that -1 brings is not written, every
    // character before it is. An empty text writes nothing.
    void WriteUnicodeAsUTF8(const char16_t* text, int count);
    // UTF-8 (up to its NUL with -1) through UTF-16 to codePage, always
    // followed by a NUL byte; an empty text writes that one NUL byte.
    void WriteUTF8AsCodePage(const char* utf8, int length, UINT codePage);
    // Text in codePage through UTF-16 to UTF-8, up to the first NUL, never
    // followed by one.
    void WriteCodePageAsUTF8(const char* text, int length, UINT codePage);

    // ---- Searching ----------------------------------------------------------

    // The offset from the start of the memory of the first occurrence of the
    // text (up to its NUL) that begins at or after the position and lies
    // wholly inside the data; -1 when there is none. An empty text is found
    // at the position. An offset that does not fit an int counts as none.
    int Find(const char* text) const;
    int Find(const std::string& text) const { return Find(text.c_str()); }
    // The memory from the position read as UTF-16 units: the number of units
    // from the position to the first occurrence of the text (up to its NUL);
    // -1 when there is none or when not one whole unit remains. An empty
    // text is found at once (0) while a unit remains.
    int Find(const char16_t* text) const;
    int Find(const std::u16string& text) const { return Find(text.c_str()); }

    // Looks for the delimiter (up to its NUL) in the limit bytes after the
    // position (0 or less: up to the size; never past the size). When it lies
    // wholly inside that window, returns the bytes from the position through
    // the end of its first occurrence and moves the position past it;
    // otherwise returns "" and does not move. An empty delimiter finds
    // nothing.
    std::string ReadUntil(const char* delimiter, int limit);
    std::string ReadUntil(const std::string& delimiter, int limit) { return ReadUntil(delimiter.c_str(), limit); }
    // The same in UTF-16 units: limit counts units, the result holds units,
    // and the position moves by two bytes a unit.
    std::u16string ReadUntil(const char16_t* delimiter, int limit);
    std::u16string ReadUntil(const std::u16string& delimiter, int limit) { return ReadUntil(delimiter.c_str(), limit); }

    // ---- The memory as UTF-16 text ------------------------------------------
    // These read the whole memory from its start as size / 2 UTF-16 units
    // and ignore the position.

    // The count units from the 1-based unit start (a start below 1 counts as
    // 1); empty when start lies beyond the last unit or count is below 1;
    // the count is cut at the last unit.
    std::u16string MidText(int start, int count) const;
    // Appends to out (which is not cleared) the pieces between delimiters.
    // An empty piece is skipped when skipEmpty is set. With maxCount not 0,
    // the split stops at a delimiter once out holds maxCount strings or more
    // (the ones it held before included); then no further piece is added.
    // After the last delimiter the rest is added when it is not empty.
    void SplitText(std::vector<std::u16string>& out, char16_t delimiter, uint32_t maxCount, bool skipEmpty) const;
    // The same at each occurrence of a delimiter text, found left to right
    // without overlap. An empty delimiter, or a text no longer than the
    // delimiter, gives nothing; a one-unit delimiter splits as above.
    void SplitText(std::vector<std::u16string>& out, const std::u16string& delimiter, uint32_t maxCount,
                   bool skipEmpty) const;

    // ---- Typed values -------------------------------------------------------

    // Writes the value's memory image (little-endian, floats bit for bit) at
    // the position, growing the size when fewer than sizeof(T) bytes remain;
    // advances.
    template <LStreamPlainValue T>
    LMemoryStream& operator<<(const T& value)
    {
        PutBytes(&value, sizeof(T));
        return *this;
    }
    // When at least sizeof(T) bytes remain, copies them into value and
    // advances; otherwise value and position are left as they are.
    template <LStreamPlainValue T>
    LMemoryStream& operator>>(T& value)
    {
        if (m_size - m_position >= sizeof(T)) {
            std::memcpy(&value, m_memory + m_position, sizeof(T));
            m_position += sizeof(T);
        }
        return *this;
    }

    // size - position.
    uint64_t GetRemaining() const { return m_size - m_position; }

protected:
    // The one place where every writer makes room: ensures that count bytes
    // at position lie inside the size (growing it when needed, without
    // clearing the bytes the caller is about to write) and returns how many
    // bytes may be written there. A growing stream returns count or throws;
    // a stream over a fixed buffer overrides this and returns the room left.
    // position is at most the size.
    virtual uint32_t MakeRoom(uint64_t position, uint32_t count);

    // Writes count bytes at the position through MakeRoom and advances by
    // what was written; src may lie in this stream's own block. Returns the
    // bytes written. A count of 4 GiB or more throws the allocation text.
    uint32_t PutBytes(const void* src, size_t count);

    // Throws the allocation-failure text: SysErrorMessageA of the last error,
    // which is set to ERROR_NOT_ENOUGH_MEMORY.
    [[noreturn]] static void ThrowOutOfMemory();

    // Writes the bytes through PutBytes, then ends the size at the position
    // (SetSize, which a fixed-size stream ignores). Nothing when empty.
    void WriteConverted(const void* bytes, size_t count);

    // The fields. Invariants: position <= size <= capacity when the block is
    // owned; memory is null while the capacity is 0.
    uint64_t m_position = 0;
    BYTE* m_memory = nullptr;
    uint64_t m_size = 0;
    uint32_t m_capacity = 0;
    uint32_t m_blockSize = kDefaultBlockSize;
    bool m_keepCapacity = false;
    // The block is not this stream's: it lies in a caller's buffer of fixed
    // size (m_size, equal to m_capacity). While set, nothing reallocates or
    // frees it: SetCapacity, SetBlockSize and SetSize do nothing, every
    // writer is clipped to the room left, MoveFrom refuses to hand it over
    // or to take a block in, and the destructor leaves it alone.
    bool m_foreignBlock = false;

private:
    // Gives the block at least newSize bytes (SetCapacity's rounding) and
    // records newSize; bytes between the old and the new size are left as
    // they were. newSize above the size; throws as SetCapacity does.
    void GrowTo(uint64_t newSize);
    // The source Reads up to count bytes straight into the memory at the
    // position (made room for first); growth that was not filled is taken
    // back and the position is left where it was. Returns the bytes read.
    uint32_t ReadInPlace(LStream& source, uint32_t count);
};
