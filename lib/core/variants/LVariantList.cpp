#include "lib/core/variants/LVariantList.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/streams/Stream.h"
#include "lib/core/variants/VariantListDecoder.h"
#include "lib/core/variants/VariantNumbers.h"

#include <cstring>
#include <initializer_list>

namespace {

// Indexes into ValueTypeNames.
enum NameIndex : size_t {
    kInteger,
    kShort,
    kWord,
    kChar,
    kByte,
    kFloat,
    kString,
    kRect,
    kPoint,
    kSize,
    kImageUID,
    k3DPoint,
    k2DLine,
};

// ---- Text form, writing --------------------------------------------------------------

void AppendEntry(std::u16string& out, NameIndex name, std::initializer_list<LStringW> fields)
{
    out += ValueTypeNames[name];
    out += u'=';
    size_t left = fields.size();
    for (const LStringW& field : fields) {
        out += field;
        out += --left == 0 ? u';' : u'|';
    }
}

void AppendTextEntry(std::u16string& out, const LVariant& value)
{
    switch (value.GetType()) {
    case VT_I4:
    case VT_BOOL:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_UINT:
        AppendEntry(out, kInteger, {value.ToWString()});
        break;
    case VT_I2:
        AppendEntry(out, kShort, {value.ToWString()});
        break;
    case VT_UI2:
        AppendEntry(out, kWord, {value.ToWString()});
        break;
    case VT_I1:
        AppendEntry(out, kChar, {value.ToWString()});
        break;
    case VT_UI1:
        AppendEntry(out, kByte, {value.ToWString()});
        break;
    case VT_R4:
    case VT_R8:
    case VT_DECIMAL:
        AppendEntry(out, kFloat, {value.ToWString()});
        break;
    case VT_BSTR:
    case VT_LPSTR:
        AppendEntry(out, kString, {value.ToWString()});
        break;
    case VT_DATE:
        AppendEntry(out, kString, {value.GetDateTime().ToString()});
        break;
    case vkRect: {
        const LRect r = value.GetRect();
        AppendEntry(out, kRect, {LStringW(r.left), LStringW(r.top), LStringW(r.right), LStringW(r.bottom)});
        break;
    }
    case vkPoint: {
        const LPoint p = value.GetPoint();
        AppendEntry(out, kPoint, {LStringW(p.x), LStringW(p.y)});
        break;
    }
    case vkSize: {
        const LSize s = value.GetSize();
        AppendEntry(out, kSize, {LStringW(s.cx), LStringW(s.cy)});
        break;
    }
    case vk3DPoint: {
        const L3DPoint p = value.Get3DPoint();
        AppendEntry(out, k3DPoint, {LStringW(p.x), LStringW(p.y), LStringW(p.z)});
        break;
    }
    case vkImageUID: {
        const LImageUID uid = value.GetImageUID();
        AppendEntry(out, kImageUID, {LStringW(uid.first), LStringW(uid.second), LStringW(uid.third)});
        break;
    }
    case vk2DLine: {
        const L2DLine l = value.Get2DLine();
        AppendEntry(out, k2DLine, {LStringW(l.x1), LStringW(l.y1), LStringW(l.x2), LStringW(l.y2)});
        break;
    }
    default:
        break;
    }
}

// ---- Text form, reading --------------------------------------------------------------

// The fields of one entry, read as numbers or texts; a field past the end
// reads as 0 or the empty text.
class Fields {
public:
    explicit Fields(const std::u16string& value) { LStringW(value).Split(m_fields, u'|'); }

    size_t Count() const { return m_fields.size(); }
    // One value per whole group of size fields; one value from the fields
    // present when there are fewer than size; the fields after the last
    // whole group are ignored.
    size_t Groups(size_t size) const { return Count() < size ? 1 : Count() / size; }

    const std::u16string& Text(size_t i) const { return m_fields[i]; }
    int Int(size_t i) const { return i < Count() ? LStringW(m_fields[i]).ToInt() : 0; }
    float Float(size_t i) const { return i < Count() ? NarrowToFloat(LStringW(m_fields[i]).ToDouble()) : 0.0f; }
    LStringA Narrow(size_t i) const { return i < Count() ? LStringA(m_fields[i]) : LStringA(); }

private:
    std::vector<std::u16string> m_fields;
};

// Whether the text, its letters a-z upper-cased, is exactly the name.
bool HasName(const std::u16string& text, std::u16string_view name)
{
    const std::u16string upper = LStringW(text).Upper();
    return std::u16string_view(upper) == name;
}

// The name as an index into ValueTypeNames, or ValueTypeNames.size() when
// it is none of them.
size_t FindName(const std::u16string& name)
{
    for (size_t i = 0; i < ValueTypeNames.size(); ++i) {
        if (HasName(name, ValueTypeNames[i]))
            return i;
    }
    return ValueTypeNames.size();
}

// One value per field, or per whole group of fields (see Fields::Groups),
// made by make from the index of the field or of the group's first field.
template <typename Make>
void AppendEach(const Fields& f, size_t groupSize, LVariantList& list, Make make)
{
    const size_t count = groupSize == 1 ? f.Count() : f.Groups(groupSize);
    for (size_t g = 0; g < count; ++g)
        list.emplace_back(make(g * groupSize));
}

void AppendFromFields(size_t name, const Fields& f, LVariantList& list)
{
    switch (name) {
    case kInteger:
        AppendEach(f, 1, list, [&](size_t i) { return f.Int(i); });
        break;
    case kShort:
        AppendEach(f, 1, list, [&](size_t i) { return static_cast<short>(f.Int(i)); });
        break;
    case kWord:
        AppendEach(f, 1, list, [&](size_t i) { return static_cast<unsigned short>(f.Int(i)); });
        break;
    case kChar:
        // Read back as a number: the low 8 bits, sign-extended, as VT_I4.
        AppendEach(f, 1, list, [&](size_t i) { return static_cast<int>(static_cast<signed char>(f.Int(i))); });
        break;
    case kByte:
        AppendEach(f, 1, list, [&](size_t i) { return static_cast<unsigned char>(f.Int(i)); });
        break;
    case kFloat:
        AppendEach(f, 1, list, [&](size_t i) { return f.Float(i); });
        break;
    case kString:
        if (f.Count() == 0)
            list.emplace_back(std::u16string());
        AppendEach(f, 1, list, [&](size_t i) { return f.Text(i); });
        break;
    case kRect:
        AppendEach(f, 4, list, [&](size_t b) { return LRect(f.Int(b), f.Int(b + 1), f.Int(b + 2), f.Int(b + 3)); });
        break;
    case k2DLine:
        AppendEach(f, 4, list, [&](size_t b) { return L2DLine(f.Int(b), f.Int(b + 1), f.Int(b + 2), f.Int(b + 3)); });
        break;
    case kPoint:
        AppendEach(f, 2, list, [&](size_t b) { return LPoint(f.Int(b), f.Int(b + 1)); });
        break;
    case kSize:
        AppendEach(f, 2, list, [&](size_t b) { return LSize(f.Int(b), f.Int(b + 1)); });
        break;
    case k3DPoint:
        AppendEach(f, 3, list, [&](size_t b) { return L3DPoint(f.Float(b), f.Float(b + 1), f.Float(b + 2)); });
        break;
    case kImageUID:
        AppendEach(f, 3, list, [&](size_t b) { return LImageUID(f.Narrow(b), f.Narrow(b + 1), f.Narrow(b + 2)); });
        break;
    default:
        break;
    }
}

void ReadTextEntry(const LStringW& entry, LVariantList& list)
{
    std::vector<std::u16string> pieces;
    entry.Split(pieces, u'=');
    if (pieces.size() != 2) {
        // A value holding '=' itself: name before the first '=', the rest
        // after it. "STRING" alone (also without '=') is one empty text.
        pieces.clear();
        entry.SplitFirst(pieces, u'=');
        if (pieces.size() == 1 && HasName(pieces[0], ValueTypeNames[kString]))
            pieces.emplace_back();
    }
    if (pieces.size() != 2)
        return;
    AppendFromFields(FindName(pieces[0]), Fields(pieces[1]), list);
}

// ---- Binary form ---------------------------------------------------------------------

void WriteRecord(const LVariant& value, LMemoryStream& s)
{
    const uint16_t tag = value.GetType();
    switch (tag) {
    case VT_I2:
        s << tag << value.iVal;
        break;
    case VT_I4:
        s << tag << value.lVal;
        break;
    case VT_R4:
        s << tag << value.fltVal;
        break;
    case VT_R8:
        s << tag << value.dblVal;
        break;
    case VT_DATE:
        s << tag << LDateTime(static_cast<const VARIANT&>(value)).m_dt;
        break;
    case VT_BSTR:
    case VT_LPSTR: {
        const LStringW text = value.ToWString();
        s << tag << static_cast<int32_t>(text.size());
        s.WriteText(static_cast<const std::u16string&>(text));
        break;
    }
    case VT_BOOL:
        s << tag << value.boolVal;
        break;
    case VT_DECIMAL:
        s << tag << value.decVal;
        break;
    case VT_I1:
        s << tag << value.cVal;
        break;
    case VT_UI1:
        s << tag << value.bVal;
        break;
    case VT_UI2:
        s << tag << value.uiVal;
        break;
    case VT_UI4:
        s << tag << value.ulVal;
        break;
    case VT_I8:
        s << tag << value.llVal;
        break;
    case VT_UI8:
    // VT_UINT too: the whole first 8 bytes of the value field.
    case VT_UINT:
        s << tag << value.ullVal;
        break;
    case vkRect: {
        const LRect r = value.GetRect();
        s << tag << r.left << r.top << r.right << r.bottom;
        break;
    }
    case vkPoint: {
        const LPoint p = value.GetPoint();
        s << tag << p.x << p.y;
        break;
    }
    case vkSize: {
        const LSize z = value.GetSize();
        s << tag << z.cx << z.cy;
        break;
    }
    case vkImageUID: {
        const LImageUID uid = value.GetImageUID();
        s << tag;
        for (const LStringA* field : {&uid.first, &uid.second, &uid.third}) {
            s << static_cast<int32_t>(field->size());
            s.WriteText(static_cast<const std::string&>(*field));
        }
        break;
    }
    case vk3DPoint: {
        const L3DPoint p = value.Get3DPoint();
        s << tag << p.x << p.y << p.z;
        break;
    }
    case vk2DLine: {
        const L2DLine l = value.Get2DLine();
        s << tag << l.x1 << l.y1 << l.x2 << l.y2;
        break;
    }
    default:
        break;
    }
}

// The payload sizes of the records of fixed size; every other tag is a
// text, an identifier or unknown.
struct FixedRecord {
    uint16_t tag;
    uint32_t size;
};

constexpr FixedRecord kFixedRecords[] = {
    {VT_I2, 2},   {VT_I4, 4},   {VT_R4, 4},  {VT_R8, 8},      {VT_DATE, 8},   {VT_BOOL, 2}, {VT_DECIMAL, 16},
    {VT_I1, 1},   {VT_UI1, 1},  {VT_UI2, 2}, {VT_UI4, 4},     {VT_I8, 8},     {VT_UI8, 8},  {VT_UINT, 8},
    {vkRect, 16}, {vkPoint, 8}, {vkSize, 8}, {vk3DPoint, 12}, {vk2DLine, 16},
};

// 0 for the tags without a fixed size.
uint32_t FixedPayloadSize(uint16_t tag)
{
    for (const FixedRecord& record : kFixedRecords) {
        if (record.tag == tag)
            return record.size;
    }
    return 0;
}

class RecordReader {
public:
    RecordReader(LMemoryStream& stream, LVariantList& list) : m_s(stream), m_list(list) {}

    // Reads records until fewer than 2 bytes remain or a record is cut
    // short; returns the first problem met.
    std::u16string ReadAll()
    {
        while (m_s.GetRemaining() >= 2) {
            m_recordStart = m_s.GetPosition();
            uint16_t tag = 0;
            m_s >> tag;
            if (!ReadPayload(tag))
                break;
        }
        return m_problem;
    }

private:
    // False when reading has to end.
    bool ReadPayload(uint16_t tag)
    {
        const uint32_t fixed = FixedPayloadSize(tag);
        if (fixed != 0) {
            if (m_s.GetRemaining() < fixed) {
                Note(tag, "record cut short");
                return false;
            }
            ReadFixed(tag, fixed);
            return true;
        }
        switch (tag) {
        case VT_BSTR:
        case VT_LPSTR:
            return ReadText(tag);
        case vkImageUID:
            return ReadImageUID();
        default:
            return true;  // unknown: nothing more belongs to it
        }
    }

    void ReadFixed(uint16_t tag, uint32_t size)
    {
        switch (tag) {
        case VT_DECIMAL: {
            DECIMAL d;
            m_s >> d;
            // The first word stands where vt is: a peer must not choose the
            // type of the value (a text whose pointer it wrote, say).
            if (d.wReserved != VT_DECIMAL)
                Note(tag, "decimal record with another type word");
            d.wReserved = VT_DECIMAL;
            LVariant value;
            value.decVal = d;
            m_list.push_back(value);
            break;
        }
        case VT_DATE: {
            double dayCount = 0;
            m_s >> dayCount;
            m_list.emplace_back(LDateTime(dayCount));
            break;
        }
        case vkRect: {
            LRect r;
            m_s >> r.left >> r.top >> r.right >> r.bottom;
            m_list.emplace_back(r);
            break;
        }
        case vkPoint: {
            LPoint p;
            m_s >> p.x >> p.y;
            m_list.emplace_back(p);
            break;
        }
        case vkSize: {
            LSize z;
            m_s >> z.cx >> z.cy;
            m_list.emplace_back(z);
            break;
        }
        case vk3DPoint: {
            L3DPoint p;
            m_s >> p.x >> p.y >> p.z;
            m_list.emplace_back(p);
            break;
        }
        case vk2DLine: {
            L2DLine l;
            m_s >> l.x1 >> l.y1 >> l.x2 >> l.y2;
            m_list.emplace_back(l);
            break;
        }
        default: {
            // A number: its bytes at the start of the value field, the rest 0.
            unsigned char bytes[8] = {};
            m_s.Read(bytes, size);
            LVariant value;
            value.vt = tag;
            std::memcpy(&value.llVal, bytes, sizeof bytes);
            m_list.push_back(value);
            break;
        }
        }
    }

    // A 4-byte length from the data, checked against what follows it;
    // false when the length itself is cut short.
    bool ReadLength(uint16_t tag, uint64_t unitSize, int64_t* length)
    {
        if (m_s.GetRemaining() < 4) {
            Note(tag, "length cut short");
            return false;
        }
        int32_t n = 0;
        m_s >> n;
        if (n < 0 || static_cast<uint64_t>(n) > m_s.GetRemaining() / unitSize)
            Note(tag, "length beyond the data, clipped");
        *length = n;
        return true;
    }

    // A text record (also VT_LPSTR) always gives a VT_BSTR value.
    bool ReadText(uint16_t tag)
    {
        int64_t units = 0;
        if (!ReadLength(tag, 2, &units))
            return false;
        std::u16string text;
        m_s.ReadText(text, units);
        m_list.emplace_back(text);
        return true;
    }

    // Three narrow texts. Without the first length nothing is appended; a
    // later field whose length is missing stays empty, and the reading ends
    // after the identifier is appended.
    bool ReadImageUID()
    {
        LImageUID uid;
        std::string* fields[] = {&uid.first, &uid.second, &uid.third};
        for (size_t i = 0; i < 3; ++i) {
            int64_t length = 0;
            if (!ReadLength(vkImageUID, 1, &length)) {
                if (i > 0)
                    m_list.emplace_back(uid);
                return false;
            }
            m_s.ReadText(*fields[i], length);
        }
        m_list.emplace_back(uid);
        return true;
    }

    void Note(uint16_t tag, const char* what)
    {
        if (!m_problem.empty())
            return;
        LStringA text;
        text.Format("Malformed value list: %s (tag 0x%04X at byte %llu)",
                    what,
                    static_cast<unsigned>(tag),
                    static_cast<unsigned long long>(m_recordStart));
        m_problem = LStringW(text);
    }

    LMemoryStream& m_s;
    LVariantList& m_list;
    uint64_t m_recordStart = 0;
    std::u16string m_problem;
};

}  // namespace

// ---- Public functions ----------------------------------------------------------------

void VariantListToText(const LVariantList& list, std::u16string& out)
{
    out.clear();
    for (const LVariant& value : list)
        AppendTextEntry(out, value);
}

void VariantListFromText(const char16_t* text, LVariantList& list) { VariantListFromText(LStringW(text), list); }

void VariantListFromText(const std::u16string& text, LVariantList& list)
{
    list.clear();
    std::vector<std::u16string> entries;
    LStringW(text).Split(entries, u';');
    for (const std::u16string& entry : entries)
        ReadTextEntry(LStringW(entry), list);
}

void VariantListToStream(const LVariantList& list, LMemoryStream& stream)
{
    for (const LVariant& value : list)
        WriteRecord(value, stream);
}

std::u16string DecodeVariantRecords(LMemoryStream& stream, LVariantList& list)
{
    return RecordReader(stream, list).ReadAll();
}

void VariantListFromStream(LMemoryStream& stream, LVariantList& list)
{
    const std::u16string problem = DecodeVariantRecords(stream, list);
    if (!problem.empty())
        Log(2, u"VariantListFromStream", problem);
}
