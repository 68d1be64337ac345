/*
 * Copies one stream into another, either stored or as an LZRW1 block, chosen by a one-byte code.
 * Compression tries LZRW1 only when both streams are memory streams. If that fails it falls back
 * to the stored copy and writes code 0 back, so the caller records the form actually written.
 * Decompression has no fallback. StoredCopy rewinds both streams, copies the whole source and
 * compares the count with the source's size.
 */
#include "lib/system/compression/CompressCopy.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/streams/Stream.h"
#include "lib/system/compression/Lzrw1.h"

namespace {

constexpr BYTE kStored = 0;
constexpr BYTE kLzrw1 = 2;

bool StoredCopy(LStream& source, LStream& target, const char16_t* function)
{
    target.SetPosition(0);
    source.SetPosition(0);
    // A count of 0 copies the whole source, from its rewound start.
    const uint64_t copied = target.CopyFrom(source, 0);
    const uint64_t size = source.GetSize();
    if (copied != size) {
        Log(2, function, u"File size is incorrect.");
        return false;
    }
    // Cutting after the copy drops any tail of a longer target.
    target.SetSize(size);
    return true;
}

LMemoryStream* AsMemoryStream(LStream& stream)
{
    // The type is checked before the cast, so other stream kinds give nullptr.
    return stream.GetStreamType() == stMemory ? dynamic_cast<LMemoryStream*>(&stream) : nullptr;
}

}  // namespace

bool CompressCopyStream(BYTE& code, LStream& source, LStream& target)
{
    constexpr const char16_t* kFunction = u"CompressCopyStream";
    if (code == kLzrw1) {
        LMemoryStream* memorySource = AsMemoryStream(source);
        LMemoryStream* memoryTarget = AsMemoryStream(target);
        if (memorySource != nullptr && memoryTarget != nullptr && LZRW1CompressStream(*memorySource, *memoryTarget))
            return true;
        // A failed or impossible LZRW1 compression falls through to the stored copy below.
        Log(2, kFunction, u"Compression failure.");
    } else if (code != kStored) {
        Log(2, kFunction, u"Not support compression algorithm!");
        return false;
    }
    if (!StoredCopy(source, target, kFunction))
        return false;
    // Only the stored path gets here, so the code now tells the caller the target is a stored
    // copy.
    code = kStored;
    return true;
}

bool DecompressCopyStream(BYTE code, LStream& source, LStream& target)
{
    constexpr const char16_t* kFunction = u"DecompressCopyStream";
    if (code == kStored)
        return StoredCopy(source, target, kFunction);
    if (code != kLzrw1) {
        Log(2, kFunction, u"Not support compression algorithm!");
        return false;
    }
    LMemoryStream* memorySource = AsMemoryStream(source);
    LMemoryStream* memoryTarget = AsMemoryStream(target);
    // Both streams must be memory streams; otherwise the decompressor is not called and the call
    // fails.
    if (memorySource == nullptr || memoryTarget == nullptr || !LZRW1DecompressStream(*memorySource, *memoryTarget)) {
        Log(2, kFunction, u"Decompression failed.");
        return false;
    }
    return true;
}
