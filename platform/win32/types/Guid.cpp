/*
 * Makes random version 4 identifiers: RandomBytes gathers 16 bytes from getrandom, or from
 * /dev/urandom through ReadAll when that fails, and CoCreateGuid stamps the version and variant
 * bits and packs the bytes into the GUID fields.
 */
#include "platform/win32/types/Guid.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT kFailure = static_cast<HRESULT>(0x80004005u);

bool ReadAll(int fd, BYTE* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, data + done, size - done);
        if (got > 0)
            done += static_cast<size_t>(got);
        else if (got == 0 || errno != EINTR)
            return false;
    }
    return true;
}

// 16 bytes from getrandom, or from /dev/urandom where getrandom is missing
// or filtered out.
bool RandomBytes(BYTE (&bytes)[16])
{
    size_t done = 0;
    // A short or interrupted getrandom is resumed; any other error, or a zero return, leaves the
    // loop and the device is read instead, starting over from byte 0.
    while (done < sizeof bytes) {
        const ssize_t got = getrandom(bytes + done, sizeof bytes - done, 0);
        if (got > 0)
            done += static_cast<size_t>(got);
        else if (got == 0 || errno != EINTR)
            break;
    }
    if (done == sizeof bytes)
        return true;
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ReadAll(fd, bytes, sizeof bytes);
    close(fd);
    return ok;
}

}  // namespace

HRESULT CoCreateGuid(GUID* guid)
{
    if (guid == nullptr)
        return kInvalidArgument;
    BYTE bytes[16];
    if (!RandomBytes(bytes))
        return kFailure;
    // bytes[6] 0x9A becomes 0x4A (version 4) and bytes[8] 0xFF becomes 0xBF (top bits 10).
    bytes[6] = static_cast<BYTE>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<BYTE>((bytes[8] & 0x3F) | 0x80);
    // Data1 to Data3 are assembled most significant byte first.
    guid->Data1 = static_cast<DWORD>(bytes[0]) << 24 | static_cast<DWORD>(bytes[1]) << 16 |
                  static_cast<DWORD>(bytes[2]) << 8 | bytes[3];
    guid->Data2 = static_cast<WORD>(bytes[4] << 8 | bytes[5]);
    guid->Data3 = static_cast<WORD>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i)
        guid->Data4[i] = bytes[8 + i];
    return S_OK;
}
