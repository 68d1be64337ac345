// The date value's status rules: comparisons, arithmetic on day counts and
// the day-count assignment.
#include "lib/base/time/LDateTime.h"
#include "tests/support/exact_text.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

using testsupport::Exact;

LDateTime WithStatus(double dayCount, COleDateTime::DateTimeStatus status)
{
    LDateTime value(dayCount);
    value.SetStatus(status);
    return value;
}

constexpr auto kValid = COleDateTime::valid;
constexpr auto kInvalid = COleDateTime::invalid;
constexpr auto kNull = COleDateTime::null;

TEST(LDateTimeOperatorsTest, Comparisons)
{
    struct Case {
        LDateTime a;
        LDateTime b;
        bool eq, lt, gt, le, ge;
    };
    const Case cases[] = {
        {LDateTime(1.5), LDateTime(1.5), true, false, false, true, true},
        {LDateTime(1.5), LDateTime(2.0), false, true, false, true, false},
        {LDateTime(2.0), LDateTime(1.5), false, false, true, false, true},
        // Invalid values equal nothing, themselves included, and never order.
        {WithStatus(1.5, kInvalid), WithStatus(1.5, kInvalid), false, false, false, false, false},
        {WithStatus(1.5, kInvalid), LDateTime(1.5), false, false, false, false, false},
        {LDateTime(1.0), WithStatus(2.0, kInvalid), false, false, false, false, false},
        // Null values are equal whatever their day counts, but do not order.
        {WithStatus(1.0, kNull), WithStatus(2.0, kNull), true, false, false, false, false},
        {WithStatus(1.0, kNull), LDateTime(1.0), false, false, false, false, false},
        // Equality compares raw day counts, ordering the continuous scale:
        // -0.5 and 0.5 are both 1899-12-30 12:00.
        {LDateTime(-0.5), LDateTime(0.5), false, false, false, true, true},
        // 1899-12-29 18:00 (-1.75) is later than 06:00 (-1.25).
        {LDateTime(-1.75), LDateTime(-1.25), false, false, true, false, true},
        {LDateTime(-1.25), LDateTime(0.0), false, true, false, true, false},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.a.m_dt) + "/" + std::to_string(c.a.m_status) + " vs " +
                                  std::to_string(c.b.m_dt) + "/" + std::to_string(c.b.m_status);
        EXPECT_EQ(c.a == c.b, c.eq) << label;
        EXPECT_EQ(c.a != c.b, !c.eq) << label;
        EXPECT_EQ(c.a < c.b, c.lt) << label;
        EXPECT_EQ(c.a > c.b, c.gt) << label;
        EXPECT_EQ(c.a <= c.b, c.le) << label;
        EXPECT_EQ(c.a >= c.b, c.ge) << label;
    }
    const LDateTime invalid = WithStatus(3.0, kInvalid);
    EXPECT_FALSE(invalid == invalid);
}

TEST(LDateTimeOperatorsTest, ArithmeticStatus)
{
    const LDateTime invalid = WithStatus(10.25, kInvalid);
    // + and - give valid values whatever the operands' status.
    for (const LDateTime& result :
         {invalid + 3, invalid + 0.5, invalid + invalid, invalid - 3, invalid - 0.5, invalid - LDateTime(1.0)})
        EXPECT_EQ(result.GetStatus(), kValid);
    EXPECT_EQ((invalid + 3).m_dt, 13.25);
    EXPECT_EQ((invalid - 0.25).m_dt, 10.0);
    EXPECT_EQ((invalid + invalid).m_dt, 20.5);
    EXPECT_EQ((LDateTime(5.0) - LDateTime(1.5)).m_dt, 3.5);

    // += and -= change the day count only.
    LDateTime changed = invalid;
    changed += 3;
    EXPECT_EQ(changed.m_dt, 13.25);
    EXPECT_EQ(changed.GetStatus(), kInvalid);
    changed -= 0.25;
    changed += LDateTime(1.0);
    changed -= 2;
    EXPECT_EQ(changed.m_dt, 12.0);
    EXPECT_EQ(changed.GetStatus(), kInvalid);

    // Raw day counts across 1899-12-30: -1.25 + 0.5 is -0.75, 1899-12-30 18:00.
    EXPECT_EQ((LDateTime(-1.25) + 0.5).m_dt, -0.75);
    EXPECT_EQ(Exact((LDateTime(-1.25) + 0.5).ToString()), u"1899-12-30 18:00:00");

    // Assigning an int sets the whole day count only.
    LDateTime assigned = WithStatus(7.5, kNull);
    assigned = 42397;
    EXPECT_EQ(assigned.m_dt, 42397.0);
    EXPECT_EQ(assigned.GetStatus(), kNull);

    // Other numbers would silently become whole days: they do not compile.
    static_assert(std::is_assignable_v<LDateTime&, int>);
    static_assert(!std::is_assignable_v<LDateTime&, double>);
    static_assert(!std::is_assignable_v<LDateTime&, long>);
    static_assert(!std::is_assignable_v<LDateTime&, long long>);
    static_assert(!std::is_convertible_v<double, LDateTime>);
    static_assert(!std::is_convertible_v<LDateTime, double>);
}

TEST(LDateTimeOperatorsTest, ConstructorsStartValid)
{
    EXPECT_EQ(LDateTime().m_dt, 0.0);
    EXPECT_EQ(LDateTime().GetStatus(), kValid);
    EXPECT_EQ(LDateTime(3).m_dt, 3.0);
    EXPECT_EQ(LDateTime(-2.5).m_dt, -2.5);
    EXPECT_EQ(LDateTime(-2.5).GetStatus(), kValid);
    const LDateTime original = WithStatus(4.5, kInvalid);
    const LDateTime copy(original);
    EXPECT_EQ(copy.m_dt, 4.5);
    EXPECT_EQ(copy.GetStatus(), kInvalid);
    EXPECT_TRUE(LDateTime(0.0).IsEmpty());
    EXPECT_TRUE(WithStatus(0.0, kInvalid).IsEmpty());
    EXPECT_FALSE(LDateTime(1e-9).IsEmpty());
}

}  // namespace
