// The binary form of value lists, the parameter part of channel commands
// (VariantListFromStream, and DecodeVariantRecords beneath it), from bytes a
// peer wrote.
//
// Beyond not failing: the reader stops within the stream; the list it gives
// encodes (VariantListToStream) to a form that decodes without a malformed
// record, to as many values of the same types: texts trimmed once more (as
// the reader trims), every other value in the same binary form; the public
// reader appends; the text form of the list reads back without failing.
#include "lib/core/streams/Stream.h"
#include "lib/core/variants/LVariantList.h"
#include "lib/core/variants/VariantListDecoder.h"
#include "tests/fuzz/fuzz_support.h"

#include <string>

namespace {

std::string BinaryOf(const LVariantList& values)
{
    LMemoryStream stream;
    VariantListToStream(values, stream);
    return std::string(reinterpret_cast<const char*>(stream.GetMemory()), static_cast<size_t>(stream.GetSize()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LMemoryStream stream;
    stream.WriteBuffer(data, static_cast<uint32_t>(size));
    stream.SetPosition(static_cast<uint64_t>(0));
    LVariantList values;
    (void)DecodeVariantRecords(stream, values);
    FUZZ_CHECK(stream.GetPosition() <= size);

    const std::string binary = BinaryOf(values);
    LMemoryStream again;
    again.WriteBuffer(binary.data(), static_cast<uint32_t>(binary.size()));
    again.SetPosition(static_cast<uint64_t>(0));
    LVariantList decoded;
    FUZZ_CHECK(DecodeVariantRecords(again, decoded).empty());
    FUZZ_CHECK(again.GetPosition() == binary.size());
    // Every value comes back with its type; a text trimmed once more
    // (LStringW::TrimRight drops trailing blanks and then trailing NULs, so
    // "a \0" loses its blank only on the next trip), everything else in the
    // same binary form.
    FUZZ_CHECK(decoded.size() == values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        FUZZ_CHECK(decoded[i].GetType() == values[i].GetType());
        if (values[i].GetType() == VT_BSTR) {
            FUZZ_CHECK(static_cast<const std::u16string&>(decoded[i].ToWString()) ==
                       static_cast<const std::u16string&>(values[i].ToWString().TrimRight()));
        } else {
            FUZZ_CHECK(BinaryOf(LVariantList{decoded[i]}) == BinaryOf(LVariantList{values[i]}));
        }
    }

    // The public reader appends to what the list holds.
    stream.SetPosition(static_cast<uint64_t>(0));
    LVariantList appended = decoded;
    VariantListFromStream(stream, appended);
    FUZZ_CHECK(appended.size() == decoded.size() + values.size());

    std::u16string text;
    VariantListToText(values, text);
    LVariantList fromText;
    VariantListFromText(text, fromText);
    return 0;
}
