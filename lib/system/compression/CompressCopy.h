// Compressed copies of one stream into another. The caller names the
// compression by a one-byte code it keeps outside the data: 0 a stored copy,
// 2 an LZRW1 block (Lzrw1.h); other codes are not supported. Failures are
// logged as error entries under the function's name.
#pragma once

#include "platform/win32/types/Types.h"

class LStream;

// Code 0: a stored copy (target and source rewound, the whole source copied,
// the target cut to the source's size), any stream kinds. Code 2: an LZRW1
// block, both streams memory streams; the code stays 2. When the block would
// not be shorter, or a stream is not a memory stream, "Compression failure."
// is logged and the stored copy is made instead, which sets the code to 0.
// Other codes log "Not support compression algorithm!" and leave the target
// untouched. A stored copy of another length than the source logs "File
// size is incorrect.". Returns whether the target holds the data.
bool CompressCopyStream(BYTE& code, LStream& source, LStream& target);

// Code 0: the stored copy. Code 2: the block in source decompressed into
// target, whose size the caller has set to the uncompressed length; a bad
// block, a flag-1 block, or a stream that is not a memory stream logs
// "Decompression failed.". Other codes log "Not support compression
// algorithm!".
bool DecompressCopyStream(BYTE code, LStream& source, LStream& target);
