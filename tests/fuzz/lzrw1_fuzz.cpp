// LZRW1 blocks (LZRW1Decompress, LZRW1DecompressStream) as they come from a
// file or a peer: the first two input bytes give the capacity of the output
// (the uncompressed length the caller keeps), the rest is the block.
//
// Beyond not failing: the output lies in a block of exactly the capacity,
// so a write past it is seen; a success produces at most the capacity; the
// stream form agrees with the buffer form; and what was produced, and the
// block's bytes themselves, compress to a block that decompresses to them
// (a stored block when compressing would make it longer).
#include "lib/core/streams/Stream.h"
#include "lib/system/compression/Lzrw1.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Compresses and decompresses bytes, which must come back whole.
void CheckRoundTrip(const uint8_t* bytes, uint32_t length)
{
    std::vector<uint8_t> block(length + kLzrw1Overhead);
    uint32_t blockLength = 0;
    const bool shrunk = LZRW1Compress(bytes, length, block.data(), &blockLength);
    FUZZ_CHECK(blockLength <= length + kLzrw1Overhead);
    FUZZ_CHECK(shrunk == (block[0] == 0 && blockLength < length));
    std::unique_ptr<uint8_t[]> back(new uint8_t[length]);
    uint32_t backLength = 0;
    const bool ok = LZRW1Decompress(block.data(), blockLength, back.get(), length, &backLength);
    // A block as long as the input stays compressed (flag 0) but is no
    // gain; one that would grow is stored (flag 1), which decompresses by a
    // copy that still gives false.
    FUZZ_CHECK(block[0] == 0 || block[0] == 1);
    if (block[0] == 1)
        FUZZ_CHECK(!shrunk && blockLength == length + 4);
    FUZZ_CHECK(ok == (block[0] == 0));
    FUZZ_CHECK(backLength == length);
    FUZZ_CHECK(length == 0 || std::memcmp(back.get(), bytes, length) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Reader in(data, size);
    const uint32_t capacity = in.U16();
    const std::string block = in.Rest();
    std::unique_ptr<uint8_t[]> output(new uint8_t[capacity]);
    uint32_t produced = 0;
    const bool ok = LZRW1Decompress(reinterpret_cast<const uint8_t*>(block.data()),
                                    static_cast<uint32_t>(block.size()),
                                    output.get(),
                                    capacity,
                                    &produced);
    FUZZ_CHECK(produced <= capacity);
    if (ok)
        CheckRoundTrip(output.get(), produced);

    LMemoryStream source;
    source.WriteBuffer(block.data(), static_cast<uint32_t>(block.size()));
    LMemoryStream target;
    target.SetSize(capacity);
    const bool streamOk = LZRW1DecompressStream(source, target);
    FUZZ_CHECK(streamOk == ok);
    if (ok) {
        FUZZ_CHECK(target.GetSize() == produced);
        FUZZ_CHECK(produced == 0 || std::memcmp(target.GetMemory(), output.get(), produced) == 0);
    } else {
        FUZZ_CHECK(target.GetSize() == capacity);
    }

    CheckRoundTrip(reinterpret_cast<const uint8_t*>(block.data()), static_cast<uint32_t>(block.size()));
    return 0;
}
