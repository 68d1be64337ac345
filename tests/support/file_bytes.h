// The bytes a test compares exactly: a whole file's, or a memory stream's.
#pragma once

#include "lib/core/streams/Stream.h"

#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

// The whole file as bytes; empty when it cannot be read.
inline std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The whole memory of a memory stream, whatever its position.
inline std::string MemoryBytes(const LMemoryStream& stream)
{
    const BYTE* memory = stream.GetMemory();
    return memory ? std::string(reinterpret_cast<const char*>(memory), static_cast<size_t>(stream.GetSize()))
                  : std::string();
}

}  // namespace testsupport
