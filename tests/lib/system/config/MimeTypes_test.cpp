// MIME lookups: the documented answers, the first-row rule of the reverse
// table, and the structure of both tables.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "lib/system/config/MimeTypeRows.h"
#include "lib/system/config/MimeTypes.h"

namespace {

// Both helpers return std::string, so EXPECT_EQ compares text rather than pointers.
std::string Mime(const char* extension) { return GetMimeTypeByExtension(LStringA(extension)); }
std::string Extension(const char* mimeType) { return GetExtensionByMimeType(LStringA(mimeType)); }

TEST(MimeTypesTest, ExtensionLookups)
{
    // Extension lookup ignores case ("PDF"). A leading dot, an unknown extension or an empty one
    // each give "". Unusual table values, such as "image/svg-xml" for "svg", are pinned exactly as
    // they stand.
    const std::pair<const char*, const char*> cases[] = {
        {"pdf", "application/pdf"},
        {"PDF", "application/pdf"},
        {".pdf", ""},
        {"dcm", "x-lml/x-evm"},
        {"dicom", "application/octet-stream"},
        {"skd", "application/x-Koan"},
        {"svg", "image/svg-xml"},
        {"wmv", "audio/x-ms-wmv"},
        {"bmp", "application/x-MS-bmp"},
        {"js", "application/x-javascript"},
        {"mpc", "application/vnd.mpohun.certificate"},
        {"x-gzip", "application/x-gzip"},
        {"nokia-op-logo", "image/vnd.nok-oplogo-color"},
        {"tsv", "text/tab-separated-values"},
        {"xul", "text/xul"},
        {"json", ""},
        {"", ""},
    };
    for (const auto& [extension, mime] : cases)
        EXPECT_EQ(Mime(extension), mime) << extension;
}

TEST(MimeTypesTest, MimeTypeLookupsTakeTheFirstRow)
{
    // Where several reverse rows share a type, the first row wins: "text/html" gives "dhtml" and
    // "application/octet-stream" gives "ani". "text/xul" has a forward row but no reverse answer.
    const std::pair<const char*, const char*> cases[] = {
        {"APPLICATION/PDF", "pdf"},
        {"text/plain", "txt"},
        {"text/xml", "xml"},
        {"text/xul", ""},
        {"application/json", ""},
        {"", ""},
        {"application/vnd.ms-powerpoint", "pps"},
        {"application/vnd.ms-excel", "xls"},
        {"application/x-mif", "mif"},
        {"application/xop+xml", "xml"},
        {"application/soap+xml", "xml"},
        {"application/octet-stream", "ani"},
        {"text/html", "dhtml"},
        {"image/jpeg", "jpe"},
        {"audio/x-pn-realaudio", "ra"},
        {"x-lml/x-evm", "dcm"},
        {"application/x-koan", "skd"},
    };
    for (const auto& [mime, extension] : cases)
        EXPECT_EQ(Extension(mime), extension) << mime;
}

TEST(MimeTypesTest, TableStructure)
{
    // These counts fix the size of both tables, so adding or removing a row means changing these
    // numbers.
    EXPECT_EQ(std::size(kExtensionMimeRows), 409u);
    EXPECT_EQ(std::size(kMimeExtensionRows), 384u);
    // Every forward row answers for its extension in any case.
    for (const MimeRow& row : kExtensionMimeRows) {
        const LStringA upper = LStringA(row.extension).Upper();
        EXPECT_EQ(std::string(GetMimeTypeByExtension(upper)), row.mimeType) << row.extension;
    }
    // Every reverse row's type leads to an extension whose forward row has
    // that type, apart from the two added xml types.
    for (const MimeRow& row : kMimeExtensionRows) {
        const std::string type = row.mimeType;
        // Both of these types give "xml", and one forward lookup of "xml" can match at most one of
        // them, so the round trip cannot hold for both.
        if (type == "application/xop+xml" || type == "application/soap+xml")
            continue;
        // Upper-casing the type also checks that the reverse lookup ignores case.
        const std::string extension = GetExtensionByMimeType(LStringA(row.mimeType).Upper());
        EXPECT_EQ(Mime(extension.c_str()), type) << type;
    }
}

}  // namespace
