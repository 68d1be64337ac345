/*
 * Wraps the OLE VARIANT, adding kinded payloads (rectangle, point, size, image identifier, 3D
 * point, 2D line) held in extra members while vt is VT_VARIANT and m_kind names the payload. Each
 * constructor fills one VARIANT member and its vt. Copies go through VariantCopy and then the
 * extra members. Readers fall into payload getters that check m_kind, text forms that switch on
 * vt, and numeric conversions that read common types directly and otherwise fall back to
 * VariantChangeType.
 */
#include "lib/core/variants/LVariant.h"
#include "lib/base/text/IntegerTruncation.h"

#include "lib/core/variants/VariantNumbers.h"

#include "platform/ole/DecimalNumber.h"
#include "platform/ole/OleException.h"

#include <cstring>

namespace {

// ---- Decimals, exactly ---------------------------------------------------------------
// The 96-bit magnitude scaled by 10^-scale. Any scale byte is taken (a value
// read from elsewhere may carry more than 28): past 38 the whole part is 0.

using ole::uint128;

// Hi32 holds the top 32 bits and Lo64 the low 64 of the 96-bit magnitude.
uint128 MagnitudeOf(const DECIMAL& d) { return (static_cast<uint128>(d.Hi32) << 64) | d.Lo64; }

bool IsNegative(const DECIMAL& d) { return d.sign == DECIMAL_NEG; }

ole::DecimalNumber ExactValue(const DECIMAL& d)
{
    // The exponent is minus the scale, so magnitude 12345 with scale 2 is 123.45, with no
    // rounding.
    return ole::DecimalNumber::FromMagnitude(IsNegative(d), MagnitudeOf(d), -static_cast<int64_t>(d.scale));
}

// Whole when zero or when the exponent is not negative; the text forms then print the exact digits
// instead of a double.
bool IsWhole(const ole::DecimalNumber& n) { return n.IsZero() || n.exponent >= 0; }

// The whole part, toward zero, as 64 bits of two's complement.
int64_t TruncatedBits(const DECIMAL& d)
{
    uint128 whole = MagnitudeOf(d);
    // A 96-bit magnitude is below 10^29, so 29 divisions already leave 0; the shortcut spares up
    // to 255 divisions.
    if (d.scale > 38) {
        whole = 0;
    } else {
        // Each division drops one decimal digit toward zero: 12345 at scale 2 becomes 123.
        for (unsigned i = 0; i < d.scale; ++i)
            whole /= 10;
    }
    // Only the low 64 bits survive; a negative value is negated in unsigned arithmetic, giving its
    // two's complement, so -123 comes out as -123.
    uint64_t bits = static_cast<uint64_t>(whole);
    if (IsNegative(d))
        bits = 0 - bits;
    return static_cast<int64_t>(bits);
}

// ---- Numbers -------------------------------------------------------------------------

// A real truncated toward zero (TruncToInt64: INT64_MIN, the "integer
// indefinite", when out of range) as an integer member takes it: the 32-bit
// and narrower members the processor's 32-bit truncation (INT_MIN when out of
// range) cut to their width; the unsigned 32-bit members the low half of the
// 64-bit truncation; the 64-bit member that truncation.
template <typename R>
R FromTruncated(int64_t wide)
{
    // Example: 70000 fits in 32 bits, so a 16-bit result keeps its low 16 bits, 4464. 3e9 does
    // not, so a signed 32-bit or any 16-bit result is cut from INT32_MIN (16 bits then give 0),
    // while uint32_t keeps 3000000000.
    if constexpr (sizeof(R) == 8 || std::is_same_v<R, uint32_t>) {
        return static_cast<R>(wide);
    } else {
        const bool inInt = wide >= INT32_MIN && wide <= INT32_MAX;
        return static_cast<R>(inInt ? static_cast<int32_t>(wide) : INT32_MIN);
    }
}

template <typename R>
R NarrowTo(double v)
{
    // Only a float result narrows, through NarrowToFloat; a double passes unchanged.
    if constexpr (std::is_same_v<R, float>)
        return NarrowToFloat(v);
    else
        return v;
}

// Widens byte by byte, so it suits only ASCII text such as the numbers and labels built here.
LStringW Widened(const LStringA& ascii) { return LStringW(std::u16string(ascii.begin(), ascii.end())); }

LStringA HexOfValueField(uint32_t bits)
{
    LStringA text;
    // The value field goes out as uppercase hex with a 0x prefix.
    text.Format("0x%X", bits);
    return text;
}

LStringA CurrencyText(const CY& cy)
{
    LStringA text;
    // The count of ten-thousandths goes through a double: 123456 prints as 12.3456.
    text.Format("%.4f", static_cast<double>(cy.int64) * 0.0001);
    return text;
}

LStringA ErrorText(SCODE code) { return LStringA("Error Code:") + LStringA(static_cast<int>(code)); }

// Only the low byte is tested: VARIANT_TRUE, all bits set, gives 1; VARIANT_FALSE gives 0.
LStringA BoolText(VARIANT_BOOL value) { return LStringA((value & 0xFF) != 0 ? "1" : "0"); }

// A one-dimensional byte array holding a copy of count bytes.
SAFEARRAY* MakeByteArray(const BYTE* data, size_t count)
{
    // SafeArrayCreateVector takes a 32-bit element count, so larger blocks end in the memory
    // exception.
    if (count > UINT32_MAX)
        ole::ThrowMemoryException();
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(count));
    if (array == nullptr)
        ole::ThrowMemoryException();
    // An empty block gives an empty array without touching its data.
    if (count > 0) {
        void* memory = nullptr;
        ole::CheckError(SafeArrayAccessData(array, &memory));
        std::memcpy(memory, data, count);
        SafeArrayUnaccessData(array);
    }
    return array;
}

}  // namespace

// ---- Construction --------------------------------------------------------------------

LVariant::LVariant() : VARIANT() { VariantInit(this); }

LVariant::LVariant(const VARIANT& source) : VARIANT()
{
    // VariantInit makes this a valid empty variant for VariantCopy to write into.
    VariantInit(this);
    ole::CheckError(VariantCopy(this, &source));
}

// NOLINTNEXTLINE(bugprone-copy-constructor-init): VariantCopy copies the base
LVariant::LVariant(const LVariant& source) : VARIANT()
{
    VariantInit(this);
    ole::CheckError(VariantCopy(this, &source));
    // The extra members matter only for a kinded source; for any other they keep their defaults.
    if (source.vt != VT_VARIANT || source.m_kind == vkNone)
        return;
    // Only the member this kind uses is copied.
    m_kind = source.m_kind;
    switch (m_kind) {
    case vkRect:
    case vkPoint:
    case vkSize:
        m_geometry = source.m_geometry;
        break;
    case vkImageUID:
        m_imageUID = source.m_imageUID;
        break;
    case vk3DPoint:
        m_point3D = source.m_point3D;
        break;
    case vk2DLine:
        m_line = source.m_line;
        break;
    default:
        break;
    }
}

LVariant::LVariant(const LDateTime& dateTime) : LVariant()
{
    vt = VT_DATE;
    date = dateTime.m_dt;
}

LVariant::LVariant(CY currency) : LVariant()
{
    vt = VT_CY;
    cyVal = currency;
}

LVariant::LVariant(const char16_t* text) : LVariant()
{
    // A null text gives VT_BSTR with a null bstrVal, which IsEmpty counts as empty.
    if (text != nullptr) {
        bstrVal = SysAllocString(text);
        if (bstrVal == nullptr)
            ole::ThrowMemoryException();
    }
    vt = VT_BSTR;
}

LVariant::LVariant(const std::u16string& text) : LVariant()
{
    // Keeps the byte length, two bytes per unit, within 32 bits; SysAllocStringLen takes exactly
    // size units, so embedded zeros stay.
    if (text.size() > UINT32_MAX / 2)
        ole::ThrowMemoryException();
    bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (bstrVal == nullptr)
        ole::ThrowMemoryException();
    vt = VT_BSTR;
}

// Narrow text is converted through LStringW before it becomes a BSTR.
LVariant::LVariant(const char* text) : LVariant(std::u16string(LStringW(text))) {}

LVariant::LVariant(const std::string& text) : LVariant(std::u16string(LStringW(text))) {}

LVariant::LVariant(bool value) : LVariant()
{
    vt = VT_BOOL;
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

LVariant::LVariant(unsigned char value) : LVariant()
{
    vt = VT_UI1;
    bVal = value;
}

LVariant::LVariant(short value) : LVariant()
{
    vt = VT_I2;
    iVal = value;
}

LVariant::LVariant(unsigned short value) : LVariant()
{
    vt = VT_UI2;
    uiVal = value;
}

LVariant::LVariant(int value) : LVariant()
{
    vt = VT_I4;
    lVal = value;
}

// Always stored as VT_I8, whatever the width of long; unsigned long likewise always becomes
// VT_UI8.
LVariant::LVariant(long value) : LVariant(static_cast<long long>(value)) {}

LVariant::LVariant(long long value) : LVariant()
{
    vt = VT_I8;
    llVal = value;
}

LVariant::LVariant(unsigned int value) : LVariant()
{
    vt = VT_UI4;
    ulVal = value;
}

LVariant::LVariant(unsigned long value) : LVariant(static_cast<unsigned long long>(value)) {}

LVariant::LVariant(unsigned long long value) : LVariant()
{
    vt = VT_UI8;
    ullVal = value;
}

LVariant::LVariant(float value) : LVariant()
{
    vt = VT_R4;
    fltVal = value;
}

LVariant::LVariant(double value) : LVariant()
{
    vt = VT_R8;
    dblVal = value;
}

LVariant::LVariant(const RECT& rect) : LVariant()
{
    SetKind(vkRect);
    m_geometry = LRect(rect);
}

LVariant::LVariant(const POINT& point) : LVariant()
{
    SetKind(vkPoint);
    // A point keeps x in left and y in top of the shared geometry member; a size stores cx and cy
    // the same way.
    m_geometry.left = point.x;
    m_geometry.top = point.y;
}

LVariant::LVariant(const SIZE& size) : LVariant()
{
    SetKind(vkSize);
    m_geometry.left = size.cx;
    m_geometry.top = size.cy;
}

LVariant::LVariant(const LImageUID& uid) : LVariant()
{
    // The copy, which can throw, runs before the kind is set, so a failure leaves no kind behind.
    m_imageUID = uid;
    SetKind(vkImageUID);
}

LVariant::LVariant(const L3DPoint& point) : LVariant()
{
    SetKind(vk3DPoint);
    m_point3D = point;
}

LVariant::LVariant(const L2DLine& line) : LVariant()
{
    SetKind(vk2DLine);
    m_line = line;
}

LVariant::LVariant(const std::vector<BYTE>& bytes) : LVariant(std::span<const BYTE>(bytes)) {}

LVariant::LVariant(std::span<const BYTE> block) : LVariant()
{
    // MakeByteArray copies the bytes, so the variant owns its array; vt is set only once the array
    // exists.
    parray = MakeByteArray(block.data(), block.size());
    vt = VT_ARRAY | VT_UI1;
}

// The byte count comes from win32::IdListByteCount, and the list is copied as one block.
LVariant::LVariant(LPCITEMIDLIST idList)
    : LVariant(std::span<const BYTE>(reinterpret_cast<const BYTE*>(idList), win32::IdListByteCount(idList)))
{}

// VT_UINT, VT_INT and VT_I1 have no constructor of their own (unsigned int and int give VT_UI4 and
// VT_I4), so these factories set them.
LVariant LVariant::MakeUInt(UINT value)
{
    LVariant made;
    made.vt = VT_UINT;
    made.uintVal = value;
    return made;
}

LVariant LVariant::MakeInt(INT value)
{
    LVariant made;
    made.vt = VT_INT;
    made.intVal = value;
    return made;
}

LVariant LVariant::MakeChar(char value)
{
    LVariant made;
    made.vt = VT_I1;
    made.cVal = value;
    return made;
}

// VariantClear releases what vt owns, such as a BSTR or an array; the extra members are destroyed
// as ordinary members.
LVariant::~LVariant() { VariantClear(this); }

void LVariant::SetKind(LVariantKind kind)
{
    // VT_VARIANT marks a kinded value; the copy constructor checks vt for this marker before
    // copying the extra members.
    vt = VT_VARIANT;
    m_kind = kind;
}

// ---- Assignment ----------------------------------------------------------------------

LVariant& LVariant::operator=(const LVariant& source)
{
    if (this == &source)
        return *this;
    // Everything that can fail happens before this value changes.
    VARIANT copy;
    VariantInit(&copy);
    // The copy is made into a temporary first, so a failure throws with this variant unchanged.
    ole::CheckError(VariantCopy(&copy, &source));
    LImageUID uid;
    try {
        uid = source.m_imageUID;
    } catch (...) {
        VariantClear(&copy);
        throw;
    }
    // The old contents are released only now, and the copy's bits are taken over as they are.
    VariantClear(this);
    static_cast<VARIANT&>(*this) = copy;
    // Every extra member is copied whatever the kind, unlike in the copy constructor.
    m_geometry = source.m_geometry;
    m_line = source.m_line;
    m_point3D = source.m_point3D;
    m_imageUID = std::move(uid);
    m_kind = source.m_kind;
    return *this;
}

// ---- Queries and payloads ------------------------------------------------------------

bool LVariant::IsEmpty() const
{
    // A kinded value is never empty, even with a default payload.
    if (m_kind != vkNone)
        return false;
    if (vt == VT_EMPTY)
        return true;
    // A BSTR counts as empty when null or when its first unit is zero.
    if (vt == VT_BSTR)
        return bstrVal == nullptr || bstrVal[0] == u'\0';
    return false;
}

// Each getter returns a default value unless m_kind matches, whatever vt holds.
LRect LVariant::GetRect() const { return m_kind == vkRect ? m_geometry : LRect(); }

LPoint LVariant::GetPoint() const { return m_kind == vkPoint ? LPoint(m_geometry.left, m_geometry.top) : LPoint(); }

LSize LVariant::GetSize() const { return m_kind == vkSize ? LSize(m_geometry.left, m_geometry.top) : LSize(); }

L2DLine LVariant::Get2DLine() const { return m_kind == vk2DLine ? m_line : L2DLine(); }

L3DPoint LVariant::Get3DPoint() const { return m_kind == vk3DPoint ? m_point3D : L3DPoint(); }

LImageUID LVariant::GetImageUID() const { return m_kind == vkImageUID ? m_imageUID : LImageUID(); }

LDateTime LVariant::GetDateTime() const
{
    double dayCount;
    // The date is read as the raw bits of the 64-bit member, which shares storage with date,
    // without checking vt.
    std::memcpy(&dayCount, &llVal, sizeof dayCount);
    return LDateTime(dayCount);
}

// ---- Text forms ----------------------------------------------------------------------

LStringA LVariant::ToString() const
{
    switch (vt) {
    case VT_I2:
        return LStringA(iVal);
    case VT_I4:
        return LStringA(static_cast<int>(lVal));
    case VT_R4:
        return LStringA(static_cast<double>(fltVal));
    case VT_R8:
        return LStringA(dblVal);
    case VT_CY:
        return CurrencyText(cyVal);
    case VT_DATE:
        return LStringA(LDateTime(date).ToString());
    case VT_BSTR:
        return LStringA(static_cast<const char16_t*>(bstrVal));
    case VT_ERROR:
        return ErrorText(scode);
    case VT_BOOL:
        return BoolText(boolVal);
    case VT_VARIANT:
        // A kinded variant prints its raw value field in hex, not its payload.
        return HexOfValueField(ulVal);
    case VT_DECIMAL: {
        // A whole decimal prints its exact digits; a fraction goes through a double and may round.
        const ole::DecimalNumber exact = ExactValue(decVal);
        return IsWhole(exact) ? LStringA(exact.ToText()) : LStringA(exact.ToDouble());
    }
    case VT_I1:
        return LStringA(cVal);
    case VT_UI1:
        return LStringA(static_cast<int>(bVal));
    case VT_UI2:
        return LStringA(static_cast<unsigned short>(uiVal));
    case VT_UI4:
        return LStringA(static_cast<unsigned int>(ulVal));
    case VT_I8:
        return LStringA(static_cast<long long>(llVal));
    case VT_UI8:
        return LStringA(static_cast<unsigned long long>(ullVal));
    case VT_INT:
        return LStringA(static_cast<int>(intVal));
    case VT_UINT:
        return LStringA(static_cast<unsigned int>(uintVal));
    default:
        // Any other type, VT_EMPTY and VT_NULL included, gives empty text.
        return LStringA();
    }
}

LStringW LVariant::ToWString() const
{
    switch (vt) {
    case VT_I2:
        return LStringW(iVal);
    case VT_I4:
        return LStringW(static_cast<int>(lVal));
    case VT_R4:
        return LStringW(fltVal);
    case VT_R8:
        return LStringW(dblVal);
    case VT_CY:
        return Widened(CurrencyText(cyVal));
    case VT_DATE:
        return LDateTime(date).ToString();
    case VT_BSTR:
        return LStringW(static_cast<const char16_t*>(bstrVal));
    case VT_ERROR:
        return Widened(ErrorText(scode));
    case VT_BOOL:
        return Widened(BoolText(boolVal));
    case VT_VARIANT:
        return Widened(HexOfValueField(ulVal));
    case VT_DECIMAL: {
        const ole::DecimalNumber exact = ExactValue(decVal);
        return IsWhole(exact) ? LStringW(exact.ToText()) : LStringW(exact.ToDouble());
    }
    case VT_I1:
        return LStringW(cVal);
    case VT_UI1:
        return LStringW(static_cast<int>(bVal));
    case VT_UI2:
        return LStringW(static_cast<int>(uiVal));
    case VT_UI4:
        return LStringW(static_cast<unsigned int>(ulVal));
    case VT_I8:
        return LStringW(static_cast<long long>(llVal));
    case VT_UI8:
        return LStringW(static_cast<unsigned long long>(ullVal));
    case VT_INT:
        return LStringW(static_cast<int>(intVal));
    case VT_UINT:
        return LStringW(static_cast<unsigned int>(uintVal));
    default:
        return LStringW();
    }
}

// ---- Plain values --------------------------------------------------------------------

VARIANT LVariant::Converted(VARTYPE target) const
{
    VARIANT result;
    VariantInit(&result);
    // A failed conversion's HRESULT goes to ole::CheckError; otherwise the caller reads the member
    // of the target type.
    ole::CheckError(VariantChangeType(&result, this, 0, target));
    return result;
}

template <typename R>
R LVariant::AsInteger(VARTYPE target) const
{
    // Common types are read directly; the rest go through VariantChangeType to target.
    switch (vt) {
    case VT_NULL:
        return 0;
    case VT_BOOL:
        // The raw VARIANT_BOOL is cast, so true becomes -1 for signed results and all bits set for
        // unsigned ones.
        return static_cast<R>(boolVal);
    case VT_I1:
        return static_cast<R>(static_cast<signed char>(cVal));
    case VT_UI1:
        return static_cast<R>(bVal);
    case VT_I2:
        return static_cast<R>(iVal);
    case VT_UI2:
        return static_cast<R>(uiVal);
    case VT_I4:
    case VT_INT:
    case VT_VARIANT:
        // VT_VARIANT reads the value field as a 32-bit integer, the field the text forms show in
        // hex.
        return static_cast<R>(lVal);
    case VT_UI4:
    case VT_UINT:
        return static_cast<R>(ulVal);
    case VT_I8:
    case VT_UI8:
        // Both 64-bit types read the same bits; the cast to R decides the sign.
        return static_cast<R>(llVal);
    case VT_R4:
        // Reals truncate toward zero, 2.9 giving 2 and -2.9 giving -2; out-of-range values follow
        // FromTruncated.
        return FromTruncated<R>(TruncToInt64(fltVal));
    case VT_R8:
        return FromTruncated<R>(TruncToInt64(dblVal));
    // Whole ten-thousandths, exactly.
    case VT_CY:
        // Integer division truncates toward zero: -15000, that is -1.5, gives -1.
        return FromTruncated<R>(cyVal.int64 / 10000);
    case VT_DECIMAL:
        // The decimal is truncated exactly, keeping only the low 64 bits of its whole part.
        return static_cast<R>(TruncatedBits(decVal));
    case VT_BSTR: {
        const LStringW text = ToWString();
        // The text is parsed by the parser matching the width and sign of R.
        if constexpr (sizeof(R) == 8)
            return static_cast<R>(text.ToInt64());
        else if constexpr (std::is_same_v<R, uint32_t>)
            return static_cast<R>(text.ToUInt());
        else
            return static_cast<R>(text.ToInt());
    }
    default:
        break;
    }
    // Types with no direct path, such as VT_EMPTY or VT_DATE, are converted by the system; which
    // member is read follows target.
    const VARIANT converted = Converted(target);
    switch (target) {
    case VT_I2:
        return static_cast<R>(converted.iVal);
    case VT_UI2:
        return static_cast<R>(converted.uiVal);
    case VT_I4:
    case VT_INT:
        return static_cast<R>(converted.lVal);
    case VT_UI4:
    case VT_UINT:
        return static_cast<R>(converted.ulVal);
    default:
        return static_cast<R>(converted.llVal);
    }
}

template <typename R>
R LVariant::AsReal(VARTYPE target) const
{
    switch (vt) {
    case VT_NULL:
        return 0;
    case VT_CY:
        return NarrowTo<R>(static_cast<double>(cyVal.int64) * 0.0001);
    case VT_BOOL:
        // Only the low byte decides, as in the text forms, so true gives 1, not -1.
        return (boolVal & 0xFF) != 0 ? 1 : 0;
    case VT_I1:
        return static_cast<R>(static_cast<signed char>(cVal));
    case VT_UI1:
        return static_cast<R>(bVal);
    case VT_I2:
        return static_cast<R>(iVal);
    case VT_UI2:
        return static_cast<R>(uiVal);
    case VT_I4:
    case VT_INT:
        return static_cast<R>(lVal);
    case VT_UI4:
    case VT_UINT:
        return static_cast<R>(ulVal);
    case VT_I8:
        return static_cast<R>(llVal);
    case VT_UI8:
        return static_cast<R>(ullVal);
    case VT_R4:
        return static_cast<R>(fltVal);
    case VT_R8:
        return NarrowTo<R>(dblVal);
    case VT_DECIMAL: {
        const ole::DecimalNumber exact = ExactValue(decVal);
        // A decimal rounds once, straight to the result type, instead of through a double.
        if constexpr (std::is_same_v<R, float>)
            return exact.ToFloat();
        else
            return exact.ToDouble();
    }
    case VT_BSTR:
        // Text is parsed as a double, then narrowed for a float result.
        return NarrowTo<R>(ToWString().ToDouble());
    default:
        break;
    }
    // Other types are converted by the system to target, as in AsInteger.
    const VARIANT converted = Converted(target);
    if constexpr (std::is_same_v<R, float>)
        return converted.fltVal;
    else
        return converted.dblVal;
}

bool LVariant::AsBool() const
{
    // Any nonzero VARIANT_BOOL counts as true; a converted value must equal VARIANT_TRUE.
    if (vt == VT_BOOL)
        return boolVal != 0;
    return Converted(VT_BOOL).boolVal == VARIANT_TRUE;
}

BYTE LVariant::AsByte() const
{
    if (vt == VT_UI1)
        return bVal;
    // VT_NULL gives 0 instead of being converted.
    if (vt == VT_NULL)
        return 0;
    return Converted(VT_UI1).bVal;
}

// Only VT_I1 gives a value; every other type, even a number that would fit, gives 0.
signed char LVariant::AsChar() const { return vt == VT_I1 ? static_cast<signed char>(cVal) : 0; }

short LVariant::AsShort() const { return AsInteger<int16_t>(VT_I2); }

WORD LVariant::AsWord() const { return AsInteger<uint16_t>(VT_UI2); }

LONG LVariant::AsLong() const { return AsInteger<int32_t>(VT_I4); }

// AsInt and AsLong differ only in the fallback target, VT_INT against VT_I4; AsUInt and AsDWord
// differ the same way.
int LVariant::AsInt() const { return AsInteger<int32_t>(VT_INT); }

DWORD LVariant::AsDWord() const { return AsInteger<uint32_t>(VT_UI4); }

UINT LVariant::AsUInt() const { return AsInteger<uint32_t>(VT_UINT); }

long long LVariant::AsInt64() const { return AsInteger<int64_t>(VT_I8); }

float LVariant::AsFloat() const { return AsReal<float>(VT_R4); }

double LVariant::AsDouble() const { return AsReal<double>(VT_R8); }
