// The stream over a disk file.
//
// Open flags keep the values the library has always passed (access in the
// low two bits, a share mode, create and no-truncate). Share modes are kept
// with advisory whole-file locks (flock) taken right after the open: sharing
// with everyone, and reading while denying others write access, take a shared
// lock; every other mode an exclusive one. A lock held elsewhere makes the
// open fail with ERROR_SHARING_VIOLATION. The locks bind only programs that
// take them (this library, its logger); an editor that takes none is not kept
// out. Files are always opened close-on-exec, so no child process inherits
// them. Every path reaches the system through ToSystemPath.
#pragma once

#include "lib/core/streams/Stream.h"

#include <string>

class LFileStream : public LStream {
public:
    // Access (flags & 3).
    static constexpr UINT kModeRead = 0x0000;
    static constexpr UINT kModeWrite = 0x0001;
    static constexpr UINT kModeReadWrite = 0x0002;
    // Share mode (flags & 0x70); 0 behaves as exclusive.
    static constexpr UINT kShareExclusive = 0x0010;
    static constexpr UINT kShareDenyWrite = 0x0020;
    static constexpr UINT kShareDenyRead = 0x0030;
    static constexpr UINT kShareDenyNone = 0x0040;
    // Handles are never inherited here; the bit is accepted and ignored.
    static constexpr UINT kNoInherit = 0x0080;
    // Create the file when missing; truncate it unless kNoTruncate is given
    // too. Truncation happens only once the lock is held.
    static constexpr UINT kModeCreate = 0x1000;
    static constexpr UINT kNoTruncate = 0x2000;

    // The opening constructor tries this many times, pausing in between.
    static constexpr int kOpenAttempts = 7;
    static constexpr int kOpenPauseMs = 100;
    // Read and Write reach the system in pieces of at most this many bytes.
    static constexpr uint32_t kPieceSize = 0x10000;

    // No file open.
    LFileStream();
    // Opens the file, trying kOpenAttempts times with kOpenPauseMs between
    // attempts. After the last failure throws the SysErrorMessage text of the
    // last error immediately followed by the path, as narrow text in code
    // page 54936.
    LFileStream(const std::u16string& path, UINT openFlags);
    // Closes the file; a failure is logged, never thrown.
    ~LFileStream() override;

    // One attempt, no retry; false when the file cannot be opened (the last
    // error tells why). A file already open is closed first.
    bool Open(const std::u16string& path, UINT openFlags);
    // Closes the file (nothing when none is open). Throws SysErrorMessageA of
    // the last error when the system reports a failure; the file is closed
    // all the same.
    void Close();
    // The file descriptor, -1 when no file is open. There is no Win32 handle
    // on this platform.
    int GetHandle() const { return m_fd; }

    // ---- LStream slots ------------------------------------------------------
    // Each throws SysErrorMessageA of the last error when the system call
    // fails (also when no file is open).

    uint64_t GetPosition() const override;
    void SetPosition(uint64_t position) override;
    uint64_t GetSize() const override;
    // Sets the file's length; the position stays where it was, also when
    // that now lies beyond the end.
    void SetSize(uint64_t size) override;
    // Reads contiguously, in pieces, until count bytes are read or the end
    // of the file; returns the bytes read.
    uint32_t Read(void* buffer, uint32_t count) override;
    // Writes everything, in pieces (a count of 0 makes one empty write);
    // returns count.
    uint32_t Write(const void* buffer, uint32_t count) override;
    // Origin 0 from the start, 1 from the position, any other from the end.
    // A target before the start throws.
    uint64_t Seek(int64_t offset, int origin) override;
    LStreamType GetStreamType() const override { return stFile; }

private:
    int m_fd = -1;
};
