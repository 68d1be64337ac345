// The file operations of LMemoryStream: loading a file into the stream and
// saving the stream to one, through LFileStream.

#include "lib/core/streams/Stream.h"

#include "lib/core/streams/FileStream.h"
#include "lib/base/text/LString.h"
#include "lib/base/paths/Utils.h"

#include <string>

void LMemoryStream::LoadFromFile(const std::u16string& path)
{
    if (FileExists(LStringW(path))) {
        LFileStream file(path, LFileStream::kModeRead | LFileStream::kShareDenyNone);
        LoadFromStream(file);
    } else {
        Clear();
    }
}

void LMemoryStream::SaveToFile(const std::u16string& path)
{
    LFileStream file(path, LFileStream::kModeCreate | LFileStream::kModeWrite);
    SaveToStream(file);
}
