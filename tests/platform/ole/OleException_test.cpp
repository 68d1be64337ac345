/*
 * Checks that ole::CheckError leaves the result codes tried here that have the sign bit clear
 * alone, throws ole::OleMemoryException for E_OUTOFMEMORY, and throws ole::OleException carrying
 * the code for the other error codes tried. It also checks that neither exception type derives
 * from std::exception, so only a catch-all handler stops them.
 */
#include "platform/ole/OleException.h"

#include <gtest/gtest.h>

#include <exception>
#include <type_traits>

namespace {

static_assert(!std::is_base_of_v<std::exception, ole::OleException>);
static_assert(!std::is_base_of_v<std::exception, ole::OleMemoryException>);

enum class Thrown { Nothing, Ole, Memory, Std };

// std::exception is caught first; it can only be reached if one of the types derives from it,
// which the static_asserts rule out.
Thrown Check(SCODE code, SCODE* carried)
{
    try {
        ole::CheckError(code);
        return Thrown::Nothing;
    } catch (const std::exception&) {
        return Thrown::Std;  // must never happen: these pass std handlers by
    } catch (const ole::OleException& e) {
        *carried = e.m_sc;
        return Thrown::Ole;
    } catch (const ole::OleMemoryException&) {
        return Thrown::Memory;
    }
}

TEST(OleExceptionTest, CheckErrorThrowsByResultCode)
{
    const struct {
        SCODE code;
        Thrown thrown;
    } cases[] = {
        {S_OK, Thrown::Nothing},
        {S_FALSE, Thrown::Nothing},
        {0x7FFFFFFF, Thrown::Nothing},
        {E_OUTOFMEMORY, Thrown::Memory},
        {DISP_E_TYPEMISMATCH, Thrown::Ole},
        {DISP_E_OVERFLOW, Thrown::Ole},
        {DISP_E_BADVARTYPE, Thrown::Ole},
        {E_INVALIDARG, Thrown::Ole},
    };
    for (const auto& c : cases) {
        SCODE carried = 0;
        EXPECT_EQ(c.thrown, Check(c.code, &carried)) << std::hex << c.code;
        // Only OleException carries the code, so the carried value is compared just for those
        // cases.
        if (c.thrown == Thrown::Ole) {
            EXPECT_EQ(c.code, carried);
        }
    }
}

TEST(OleExceptionTest, OnlyACatchAllSeesThem)
{
    int stdHandler = 0, catchAll = 0;
    // The first pass throws OleException and the second OleMemoryException; each must pass the
    // inner std::exception handler and reach the outer catch-all.
    for (int i = 0; i < 2; ++i) {
        try {
            try {
                if (i == 0)
                    ole::ThrowOleException(DISP_E_OVERFLOW);
                ole::ThrowMemoryException();
            } catch (const std::exception&) {
                ++stdHandler;
            }
        } catch (...) {
            ++catchAll;
        }
    }
    EXPECT_EQ(0, stdHandler);
    EXPECT_EQ(2, catchAll);
}

}  // namespace
