// The library's typed value: an automation value (VARIANT) extended by six
// kinds of its own for geometry and image identifiers.
//
// A value of a library kind has vt = VT_VARIANT with a zero value field; its
// payload lives outside the 16 automation bytes and GetType reports the kind.
// Every other value is the automation value alone (kind 0) and GetType
// reports vt.
//
// The constructor set on this 64-bit platform, where long is 64 bits and
// DWORD and UINT are the same type (unsigned int):
//   bool -> VT_BOOL (-1 for true); unsigned char (BYTE) -> VT_UI1;
//   short -> VT_I2; unsigned short (WORD) -> VT_UI2; int -> VT_I4;
//   long, long long -> VT_I8; unsigned int (DWORD, UINT) -> VT_UI4;
//   unsigned long, unsigned long long -> VT_UI8; float -> VT_R4;
//   double -> VT_R8; texts -> VT_BSTR.
// VT_UINT, VT_INT and VT_I1 come only from the named makers MakeUInt,
// MakeInt and MakeChar. Pointers other than text pointers do not convert.
//
// Ownership: the automation part is released with VariantClear and copied
// with VariantCopy only. Failures of the automation layer are thrown as its
// exceptions (ole::OleException, ole::OleMemoryException), which do not
// derive from std::exception.
#pragma once

#include "lib/core/variants/LImageUID.h"
#include "lib/base/time/LDateTime.h"
#include "lib/base/text/LString.h"
#include "lib/base/geometry/L2DLine.h"
#include "lib/base/geometry/L3DPoint.h"
#include "lib/base/geometry/LPoint.h"
#include "lib/base/geometry/LRect.h"
#include "lib/base/geometry/LSize.h"
#include "platform/ole/Variant.h"
#include "platform/win32/types/ShellIdList.h"

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The library's own kinds; 0 means the automation value alone.
enum LVariantKind : uint16_t {
    vkNone = 0,
    vkRect = 0x8001,
    vkPoint = 0x8002,
    vkSize = 0x8003,
    vkImageUID = 0x8004,
    vk3DPoint = 0x8005,
    vk2DLine = 0x8006,
};

class LVariant : public VARIANT {
public:
    // ---- Construction ---------------------------------------------------
    // Every form starts from VT_EMPTY with all payloads zero and kind 0.

    LVariant();
    // A deep copy of the automation value; throws when the layer cannot copy
    // it (an unknown type code, memory).
    LVariant(const VARIANT& source);
    // The automation value deep-copied; the kind and its payload only when
    // the source is a library kind (so the identifier of a kind-0 value is
    // not copied).
    LVariant(const LVariant& source);

    LVariant(const LDateTime& dateTime);   // VT_DATE, its day count
    LVariant(CY currency);                 // VT_CY
    LVariant(const char16_t* text);        // VT_BSTR; null gives no text
    LVariant(const std::u16string& text);  // VT_BSTR, the whole text
    LVariant(const char* text);            // VT_BSTR from GB18030; null gives ""
    LVariant(const std::string& text);     // VT_BSTR from GB18030
    LVariant(bool value);                  // VT_BOOL
    LVariant(unsigned char value);         // VT_UI1
    LVariant(short value);                 // VT_I2
    LVariant(unsigned short value);        // VT_UI2
    LVariant(int value);                   // VT_I4
    LVariant(long value);                  // VT_I8
    LVariant(long long value);             // VT_I8
    LVariant(unsigned int value);          // VT_UI4
    LVariant(unsigned long value);         // VT_UI8
    LVariant(unsigned long long value);    // VT_UI8
    LVariant(float value);                 // VT_R4
    LVariant(double value);                // VT_R8
    LVariant(const RECT& rect);            // vkRect (also LRect)
    LVariant(const POINT& point);          // vkPoint (also LPoint)
    LVariant(const SIZE& size);            // vkSize (also LSize)
    LVariant(const LImageUID& uid);        // vkImageUID
    LVariant(const L3DPoint& point);       // vk3DPoint
    LVariant(const L2DLine& line);         // vk2DLine
    // VT_ARRAY | VT_UI1: a one-dimensional byte array holding a copy of the
    // bytes, from a byte array or from a memory block (pointer and length).
    LVariant(const std::vector<BYTE>& bytes);
    LVariant(std::span<const BYTE> block);
    // VT_ARRAY | VT_UI1 holding the item identifier list's bytes, its
    // terminator included; no list gives an empty byte array.
    LVariant(LPCITEMIDLIST idList);

    // Any other pointer would silently become a boolean.
    template <typename T>
        requires(!std::is_same_v<std::remove_cv_t<T>, char> && !std::is_same_v<std::remove_cv_t<T>, char16_t>)
    LVariant(T*) = delete;

    // The type codes no constructor makes.
    static LVariant MakeUInt(UINT value);  // VT_UINT
    static LVariant MakeInt(INT value);    // VT_INT
    static LVariant MakeChar(char value);  // VT_I1

    ~LVariant();

    // ---- Assignment -----------------------------------------------------

    // Every member: the automation value deep-copied, then the geometry
    // slot, the line, the 3-D point, the identifier and the kind. When the
    // copy fails this value is left unchanged.
    LVariant& operator=(const LVariant& source);
    // From any other argument a constructor takes: a value is constructed
    // from it and assigned, so assignment always gives what construction
    // gives.
    template <typename T>
        requires(!std::is_base_of_v<LVariant, std::remove_cvref_t<T>> && std::is_constructible_v<LVariant, T &&>)
    LVariant& operator=(T&& value)
    {
        const LVariant made(std::forward<T>(value));
        return *this = made;
    }

    // ---- Queries --------------------------------------------------------

    // The kind when it is not 0, else vt.
    uint16_t GetType() const { return m_kind != vkNone ? static_cast<uint16_t>(m_kind) : vt; }
    // False for every library kind; true for VT_EMPTY and for a VT_BSTR whose
    // text is absent or empty (up to its first NUL); false otherwise.
    bool IsEmpty() const;
    bool IsNull() const { return vt == VT_NULL; }
    // vt is exactly VT_ARRAY; a byte array (VT_ARRAY | VT_UI1) is not one.
    bool IsArray() const { return vt == VT_ARRAY; }

    // ---- Payloads -------------------------------------------------------
    // The payload when the kind matches, else a zero value.

    LRect GetRect() const;
    LPoint GetPoint() const;
    LSize GetSize() const;
    L2DLine Get2DLine() const;
    L3DPoint Get3DPoint() const;
    LImageUID GetImageUID() const;
    // The identifier member itself, whatever the kind.
    LImageUID& ImageUIDPayload() { return m_imageUID; }
    const LImageUID& ImageUIDPayload() const { return m_imageUID; }
    // The 8 bytes of the value field as a day count, valid, whatever vt is.
    LDateTime GetDateTime() const;
    // The first 32 bits of the value field.
    int GetRawInt() const { return lVal; }

    // ---- Text forms, by vt ----------------------------------------------

    LStringA ToString() const;
    LStringW ToWString() const;

    // ---- Plain values ---------------------------------------------------
    // Direct rules for most types, the number parsers of LStringW for texts
    // (AsBool and AsByte leave texts to the automation layer), and the
    // automation layer's conversion for the rest, whose failure is thrown.

    bool AsBool() const;
    BYTE AsByte() const;
    // The value of VT_I1; 0 for every other type.
    signed char AsChar() const;
    short AsShort() const;
    WORD AsWord() const;
    LONG AsLong() const;
    int AsInt() const;
    DWORD AsDWord() const;
    UINT AsUInt() const;
    long long AsInt64() const;
    float AsFloat() const;
    double AsDouble() const;

private:
    // Makes a value of a library kind.
    void SetKind(LVariantKind kind);
    // A new value of the given type converted by the automation layer;
    // throws its failure.
    VARIANT Converted(VARTYPE target) const;
    // The numeric members: the value read by the direct rules and cut to
    // R, or converted by the layer to target for the types the direct rules
    // leave to it.
    template <typename R>
    R AsInteger(VARTYPE target) const;
    template <typename R>
    R AsReal(VARTYPE target) const;

    // The geometry slot: LRect whole, LPoint and LSize in left and top.
    LRect m_geometry;
    L2DLine m_line;
    L3DPoint m_point3D;
    LImageUID m_imageUID;
    LVariantKind m_kind = vkNone;
};
