// One process's hold on a memory area: the descriptor the views map, and the
// area's extent. Named areas follow the holder scheme described in
// FileMapping.h; this is its implementation, apart from handles and views.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/win32/types/Types.h"
#include "platform/win32/types/UniqueFd.h"

namespace win32 {

class MemoryArea {
public:
    // Each returns null with the last error set when it fails.

    // Creates the named area zero-filled with `size` bytes, or attaches to the
    // live one (attached set to true), whose extent is kept.
    static std::shared_ptr<MemoryArea> CreateNamed(LPCWSTR name, uint64_t size, bool& attached);

    // Opens the live named area, ERROR_FILE_NOT_FOUND when there is none.
    static std::shared_ptr<MemoryArea> OpenNamed(LPCWSTR name, bool writable);

    // A new area that has no name and that no other process can open.
    static std::shared_ptr<MemoryArea> CreateAnonymous(uint64_t size);

    // Lets go of the area; the last holder of a named area removes it.
    ~MemoryArea();

    MemoryArea(const MemoryArea&) = delete;
    MemoryArea& operator=(const MemoryArea&) = delete;

    int fd() const { return fd_.get(); }
    uint64_t extent() const { return extent_; }
    bool writable() const { return writable_; }

    // The file names, in the user's private folder (OpenUserRuntimeDirectory),
    // of a named area and of its guard.
    struct Names {
        std::string area;
        std::string guard;
    };
    static std::optional<Names> NamesOf(LPCWSTR name);

    // Opens a file of that name in the user's private folder as open(2) would
    // (a link is not followed), for looking at an area from outside.
    static UniqueFd OpenObjectFile(const std::string& fileName, int flags, unsigned mode = 0600);

private:
    MemoryArea(UniqueFd fd, UniqueFd dir, std::string areaName, std::string guardName, uint64_t extent, bool writable);

    UniqueFd fd_;
    UniqueFd dir_;          // the private folder the names live in
    std::string areaName_;  // empty for an anonymous area
    std::string guardName_;
    uint64_t extent_;
    bool writable_;
};

}  // namespace win32
