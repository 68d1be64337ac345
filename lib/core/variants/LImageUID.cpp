/*
 * Gives the three-text image identifier its comparisons and emptiness test. Equality needs all
 * three texts equal, and operator< orders by first, then second, then third, so the type can key
 * ordered containers; IsEmpty and Clear treat the three together.
 */
#include "lib/core/variants/LImageUID.h"

#include <utility>

LImageUID::LImageUID(LStringA firstText, LStringA secondText, LStringA thirdText)
    : first(std::move(firstText)), second(std::move(secondText)), third(std::move(thirdText))
{}

bool LImageUID::operator==(const LImageUID& other) const
{
    return first == other.first && second == other.second && third == other.third;
}

bool LImageUID::operator<(const LImageUID& other) const
{
    if (first != other.first)
        return first < other.first;
    if (second != other.second)
        return second < other.second;
    if (third != other.third)
        return third < other.third;
    return false;
}

bool LImageUID::IsEmpty() const { return first.empty() && second.empty() && third.empty(); }

void LImageUID::Clear()
{
    first.clear();
    second.clear();
    third.clear();
}
