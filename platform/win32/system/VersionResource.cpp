#include "platform/win32/system/VersionResource.h"

#include "platform/win32/types/LastError.h"
#include "platform/win32/files/RegularFile.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr DWORD kVersionType = 16;
constexpr DWORD kNeutralLanguage = 0;
constexpr DWORD kUsEnglish = 0x409;
// More entries than any resource directory holds in practice.
constexpr uint32_t kMaxDirectoryEntries = 65536;
// A version resource is a tree of blocks whose lengths are 16-bit; no
// writer makes one anywhere near this size.
constexpr uint32_t kMaxResourceLength = 1u << 20;

// The file, read piece by piece where the headers point: only what the
// resource walk needs is ever read, and every piece is checked against the
// file's size first.
class FileBytes {
public:
    FileBytes(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    uint64_t Size() const { return m_size; }
    bool Has(uint64_t offset, uint64_t count) const { return offset <= m_size && count <= m_size - offset; }
    // count bytes at offset into out; false when they are not all there.
    bool Read(uint64_t offset, uint64_t count, std::vector<uint8_t>* out) const
    {
        if (!Has(offset, count))
            return false;
        out->resize(static_cast<size_t>(count));
        size_t done = 0;
        while (done < out->size()) {
            const ssize_t got =
                ::pread(m_fd, out->data() + done, out->size() - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

private:
    int m_fd;
    uint64_t m_size;
};

// Little-endian reads from a piece; the caller has checked its length.
inline uint16_t U16(const std::vector<uint8_t>& piece, size_t at)
{
    return static_cast<uint16_t>(piece[at] | (piece[at + 1] << 8));
}
inline uint32_t U32(const std::vector<uint8_t>& piece, size_t at)
{
    return static_cast<uint32_t>(piece[at]) | (static_cast<uint32_t>(piece[at + 1]) << 8) |
           (static_cast<uint32_t>(piece[at + 2]) << 16) | (static_cast<uint32_t>(piece[at + 3]) << 24);
}

struct Section {
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawSize;
    uint32_t rawOffset;
};

struct Image {
    std::vector<Section> sections;
    uint32_t resourceRva = 0;
    uint32_t resourceSize = 0;
};

// The DOS header, the PE signature, the COFF header, the optional header's
// resource directory and the section table. The "MZ" signature is checked
// before anything else is read.
bool ParseImage(const FileBytes& file, Image* image)
{
    std::vector<uint8_t> piece;
    if (!file.Read(0, 64, &piece) || U16(piece, 0) != 0x5A4D)  // "MZ"
        return false;
    const uint64_t pe = U32(piece, 0x3C);
    if (!file.Read(pe, 24, &piece) || U32(piece, 0) != 0x00004550)  // "PE\0\0"
        return false;
    const uint32_t sectionCount = U16(piece, 4 + 2);
    const uint32_t optionalSize = U16(piece, 4 + 16);
    const uint64_t optional = pe + 24;
    if (optionalSize < 2 || !file.Read(optional, optionalSize, &piece))
        return false;
    const uint16_t magic = U16(piece, 0);
    uint64_t countAt = 0;
    if (magic == 0x10B)
        countAt = 92;
    else if (magic == 0x20B)
        countAt = 108;
    else
        return false;
    // Directory 2 (resources) needs at least three directory entries.
    if (optionalSize < countAt + 4 + uint64_t{3} * 8 || U32(piece, countAt) < 3)
        return false;
    const size_t resourceEntry = countAt + 4 + size_t{2} * 8;
    image->resourceRva = U32(piece, resourceEntry);
    image->resourceSize = U32(piece, resourceEntry + 4);

    const uint64_t table = optional + optionalSize;
    if (!file.Read(table, static_cast<uint64_t>(sectionCount) * 40, &piece))
        return false;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const size_t at = size_t{40} * i;
        image->sections.push_back({U32(piece, at + 12), U32(piece, at + 8), U32(piece, at + 16), U32(piece, at + 20)});
    }
    return true;
}

// The file offset of count bytes at an address, inside one section's raw
// data and inside the file; false when they are not all there.
bool RvaToOffset(const Image& image, const FileBytes& file, uint64_t rva, uint64_t count, uint64_t* offset)
{
    for (const Section& section : image.sections) {
        const uint64_t start = section.virtualAddress;
        const uint64_t extent = section.rawSize;  // bytes beyond the raw data are not in the file
        if (rva < start || rva - start >= extent || count > extent - (rva - start))
            continue;
        const uint64_t at = static_cast<uint64_t>(section.rawOffset) + (rva - start);
        if (!file.Has(at, count))
            return false;
        *offset = at;
        return true;
    }
    return false;
}

struct DirectoryEntry {
    uint32_t name;
    uint32_t target;
};

// The entries of the resource directory at offset within the resource data,
// which lies at base in the file and holds size bytes.
bool ReadDirectory(const FileBytes& file, uint64_t base, uint64_t size, uint64_t offset,
                   std::vector<DirectoryEntry>* entries)
{
    std::vector<uint8_t> piece;
    if (offset > size || size - offset < 16 || !file.Read(base + offset, 16, &piece))
        return false;
    const uint32_t count = static_cast<uint32_t>(U16(piece, 12)) + U16(piece, 14);
    if (count > kMaxDirectoryEntries || (size - offset - 16) / 8 < count ||
        !file.Read(base + offset + 16, 8ull * count, &piece))
        return false;
    entries->clear();
    for (uint32_t i = 0; i < count; ++i)
        entries->push_back({U32(piece, size_t{8} * i), U32(piece, size_t{8} * i + 4)});
    return true;
}

constexpr uint32_t kHighBit = 0x80000000u;

// Type 16, its first name, then the neutral language, US English or the
// first language: the version resource's bytes.
bool FindVersionResource(const FileBytes& file, std::vector<uint8_t>* resource)
{
    Image image;
    if (!ParseImage(file, &image)) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return false;
    }
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    uint64_t base = 0;
    if (image.resourceRva == 0 || image.resourceSize < 16 || !RvaToOffset(image, file, image.resourceRva, 16, &base))
        return false;
    // The tree may extend beyond the recorded size in some writers; bound it
    // by the section's raw data instead.
    uint64_t size = 0;
    for (const Section& section : image.sections) {
        if (image.resourceRva >= section.virtualAddress && image.resourceRva - section.virtualAddress < section.rawSize)
            size = section.rawSize - (image.resourceRva - section.virtualAddress);
    }
    size = std::min<uint64_t>(size, file.Size() - base);

    std::vector<DirectoryEntry> entries;
    if (!ReadDirectory(file, base, size, 0, &entries))
        return false;
    const DirectoryEntry* type = nullptr;
    for (const DirectoryEntry& entry : entries) {
        if ((entry.name & kHighBit) == 0 && entry.name == kVersionType) {
            type = &entry;
            break;
        }
    }
    if (type == nullptr || (type->target & kHighBit) == 0)
        return false;
    if (!ReadDirectory(file, base, size, type->target & ~kHighBit, &entries) || entries.empty() ||
        (entries.front().target & kHighBit) == 0)
        return false;
    if (!ReadDirectory(file, base, size, entries.front().target & ~kHighBit, &entries) || entries.empty())
        return false;
    const DirectoryEntry* language = nullptr;
    for (DWORD wanted : {kNeutralLanguage, kUsEnglish}) {
        for (const DirectoryEntry& entry : entries) {
            if (language == nullptr && (entry.name & kHighBit) == 0 && entry.name == wanted)
                language = &entry;
        }
    }
    if (language == nullptr)
        language = &entries.front();
    if ((language->target & kHighBit) != 0)
        return false;
    const uint64_t dataEntry = language->target;
    std::vector<uint8_t> piece;
    if (dataEntry > size || size - dataEntry < 16 || !file.Read(base + dataEntry, 8, &piece))
        return false;
    const uint32_t rva = U32(piece, 0);
    const uint32_t length = U32(piece, 4);
    uint64_t offset = 0;
    if (length < 6 || length > kMaxResourceLength || !RvaToOffset(image, file, rva, length, &offset) ||
        !file.Read(offset, length, resource))
        return false;
    // The root block never claims more than the resource holds.
    const uint16_t rootLength = U16(*resource, 0);
    if (rootLength > length || rootLength < 6) {
        (*resource)[0] = static_cast<uint8_t>(length & 0xFF);
        (*resource)[1] = static_cast<uint8_t>((length >> 8) & 0xFF);
        if (length > 0xFFFF)
            return false;
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

// Only a regular file is opened (RegularFile.h): a FIFO or a device given
// as a module path is refused with ERROR_BAD_FILE_TYPE.
bool LoadVersionResource(const char* path, std::vector<uint8_t>* resource)
{
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const win32::UniqueFd file = win32::OpenRegularFileAt(AT_FDCWD, path);
    if (!file) {
        // A directory is no image, as before.
        if (GetLastError() == ERROR_ACCESS_DENIED) {
            struct stat status {};
            if (::stat(path, &status) == 0 && S_ISDIR(status.st_mode))
                SetLastError(ERROR_BAD_EXE_FORMAT);
        }
        return false;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        win32::SetLastErrorFromErrno(errno);
        return false;
    }
    return FindVersionResource(FileBytes(file.get(), static_cast<uint64_t>(status.st_size)), resource);
}

// ---- The VS_VERSIONINFO tree ----------------------------------------------

inline uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint64_t Align4(uint64_t offset) { return (offset + 3) & ~uint64_t{3}; }

char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// One block: wLength, wValueLength, wType, the key, the value, the children.
struct Block {
    uint64_t start = 0;
    uint64_t end = 0;  // start + wLength
    uint64_t keyStart = 0;
    uint64_t keyUnits = 0;
    uint64_t valueStart = 0;
    uint64_t valueEnd = 0;
    uint16_t valueLength = 0;
    uint16_t type = 0;
    uint64_t childrenStart = 0;
};

// The block at start, inside [start, limit) of the resource.
bool ReadBlock(const uint8_t* data, uint64_t start, uint64_t limit, Block* block)
{
    if (start > limit || limit - start < 6)
        return false;
    const uint16_t length = Word(data + start);
    if (length < 6 || length > limit - start)
        return false;
    block->start = start;
    block->end = start + length;
    block->valueLength = Word(data + start + 2);
    block->type = Word(data + start + 4);
    block->keyStart = start + 6;
    uint64_t at = block->keyStart;
    while (at + 2 <= block->end && Word(data + at) != 0)
        at += 2;
    if (at + 2 > block->end)
        return false;  // the key has no terminator inside the block
    block->keyUnits = (at - block->keyStart) / 2;
    block->valueStart = std::min(Align4(at + 2), block->end);
    // wValueLength counts units for texts and bytes otherwise. A text value
    // is bounded by its block (some writers store bytes for texts too); only
    // blocks without a text value of their own have children to find.
    const uint64_t valueBytes = block->type == 1 ? uint64_t{block->valueLength} * 2 : block->valueLength;
    const bool fits = valueBytes <= block->end - block->valueStart;
    block->valueEnd = block->type == 1 || !fits ? block->end : block->valueStart + valueBytes;
    block->childrenStart = fits ? std::min(Align4(block->valueStart + valueBytes), block->end) : block->end;
    return true;
}

bool KeyEquals(const uint8_t* data, const Block& block, const std::u16string& name)
{
    if (block.keyUnits != name.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (LowerAscii(Word(data + block.keyStart + 2 * i)) != LowerAscii(name[i]))
            return false;
    }
    return true;
}

// The child of parent named name.
bool FindChild(const uint8_t* data, const Block& parent, const std::u16string& name, Block* child)
{
    uint64_t at = parent.childrenStart;
    while (at < parent.end) {
        Block candidate;
        if (!ReadBlock(data, at, parent.end, &candidate))
            return false;
        if (KeyEquals(data, candidate, name)) {
            *child = candidate;
            return true;
        }
        at = Align4(candidate.end);
    }
    return false;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(const char* systemPath, DWORD* handle)
{
    if (handle != nullptr)
        *handle = 0;
    std::vector<uint8_t> resource;
    if (!LoadVersionResource(systemPath, &resource))
        return 0;
    return static_cast<DWORD>(resource.size());
}

BOOL GetFileVersionInfoW(const char* systemPath, DWORD, DWORD length, void* data)
{
    std::vector<uint8_t> resource;
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!LoadVersionResource(systemPath, &resource))
        return FALSE;
    if (length < resource.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, resource.data(), resource.size());
    return TRUE;
}

BOOL VerQueryValueW(const void* block, const char16_t* subBlock, const void** buffer, UINT* length)
{
    if (block == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* data = static_cast<const uint8_t*>(block);
    Block current;
    if (!ReadBlock(data, 0, Word(data), &current)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    // Walks the path one name at a time; the tree is at most four levels deep.
    std::u16string path(subBlock);
    size_t at = 0;
    int depth = 0;
    while (at < path.size()) {
        while (at < path.size() && path[at] == u'\\')
            ++at;
        if (at == path.size())
            break;
        const size_t next = path.find(u'\\', at);
        const std::u16string name = path.substr(at, next == std::u16string::npos ? std::u16string::npos : next - at);
        at = next == std::u16string::npos ? path.size() : next;
        Block child;
        if (++depth > 4 || !FindChild(data, current, name, &child)) {
            SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return FALSE;
        }
        current = child;
    }
    *buffer = data + current.valueStart;
    if (current.type == 1) {
        // The text ends at its terminator or at the end of its block.
        uint64_t units = 0;
        const uint64_t most = (current.valueEnd - current.valueStart) / 2;
        while (units < most && Word(data + current.valueStart + 2 * units) != 0)
            ++units;
        *length = static_cast<UINT>(units);
    } else {
        *length = static_cast<UINT>(current.valueEnd - current.valueStart);
    }
    return TRUE;
}
