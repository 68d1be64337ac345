/*
 * Tests for LImageTransform, a flip (0 to 2) plus a rotation in quarter turns, and for the free
 * flip and rotation name helpers and LOrientationLabels. AllStates enumerates every flip and
 * rotation pair, and the looping tests run each check against all of them. DisplayedSize derives
 * the shown extent, which the inverse mappings take in place of the image size. The shared kW, kH
 * and kPoints give one 100 x 50 image and its sample points for every mapping check.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/imaging/LImageTransform.h"
#include "lib/imaging/LOrientationLabels.h"
#include "tests/lib/imaging/GeometryTestSupport.h"

namespace {

// Builds 3 flips times 4 rotations, 12 states, with the flip in the outer loop.
std::vector<LImageTransform> AllStates()
{
    std::vector<LImageTransform> states;
    for (int flip = 0; flip < 3; ++flip) {
        for (int rotation = 0; rotation < 360; rotation += 90) {
            states.emplace_back(flip, rotation);
        }
    }
    return states;
}

// Label streamed into each failure message so a broken case names its state.
std::string Name(const LImageTransform& t)
{
    return "flip " + std::to_string(t.GetFlip()) + " rotation " + std::to_string(t.GetRotation());
}

// A quarter turn shows a w x h image as h x w.
void DisplayedSize(const LImageTransform& t, int w, int h, int& dw, int& dh)
{
    // Only 90 and 270 swap the sides: a 100 x 50 image turned 90 shows as 50 x 100, while 0 and
    // 180 keep 100 x 50.
    const bool quarter = t.GetRotation() == 90 || t.GetRotation() == 270;
    dw = quarter ? h : w;
    dh = quarter ? w : h;
}

const int kW = 100;
const int kH = 50;
// The corners (0, 0) and (100, 0) and the edge point (30, 50) lie on the inclusive bounds, so the
// range check below uses <= rather than <.
const std::vector<LPoint> kPoints = {{0, 0}, {7, 3}, {100, 0}, {30, 50}, {99, 49}};

TEST(ImageTransformTest, Examples)
{
    LImageTransform t;
    EXPECT_TRUE(t.IsIdentity());
    // Flipping left and right twice cancels out, and an L/R flip followed by a T/B flip equals a
    // 180 turn.
    t.ApplyFlip(1);
    EXPECT_EQ(t, LImageTransform(1, 0));
    t.ApplyFlip(1);
    EXPECT_TRUE(t.IsIdentity());
    t.ApplyFlip(1);
    t.ApplyFlip(2);
    EXPECT_EQ(t, LImageTransform(0, 180));

    LImageTransform turned(0, 90);
    // At a quarter turn an L/R flip becomes flip 2 with the rotation kept.
    turned.ApplyFlip(1);
    EXPECT_EQ(turned, LImageTransform(2, 90));
    LImageTransform half(0, 180);
    // Rotations add modulo 360: 180 + 270 = 450 gives 90, -90 gives 270, and -720 leaves it
    // unchanged.
    half.Rotate(270);
    EXPECT_EQ(half.GetRotation(), 90);
    LImageTransform back;
    back.Rotate(-90);
    EXPECT_EQ(back.GetRotation(), 270);
    back.Rotate(-720);
    EXPECT_EQ(back.GetRotation(), 270);
    // A flip outside 0..2 is ignored.
    LImageTransform invalid;
    invalid.ApplyFlip(3);
    invalid.ApplyFlip(-1);
    EXPECT_TRUE(invalid.IsIdentity());
    // The text forms.
    LImageTransform texts;
    texts.ApplyFlip(LStringA("T/B"));
    texts.Rotate(LStringA("180\xA1\xE3"));
    // "90" without the suffix names no rotation (RotationFromName gives 0 for it below), so the
    // state stays at 180.
    texts.Rotate(LStringA("90"));
    EXPECT_EQ(texts, LImageTransform(2, 180));
    EXPECT_EQ(std::string(texts.FlipName()), "T/B");
    EXPECT_EQ(std::string(texts.RotationName()), "180\xA1\xE3");
    texts.Reset();
    EXPECT_TRUE(texts.IsIdentity());

    // At 90 the display is 50 wide, so the image's top-left corner lands at the top-right, x = 50.
    EXPECT_EQ(LImageTransform(0, 90).MapPoint(kW, kH, LPoint(0, 0)), LPoint(50, 0));
    // Flip 1 with 180 acts as a top-bottom flip: y' = 50 - 5 - 10 = 35, and x stays 5.
    EXPECT_EQ(LImageTransform(1, 180).MapPosition(kW, kH, 10, 10, LPoint(5, 5)), LPoint(5, 35));
    // At 270, x' = y = 1 and y' = 100 - 2.5 = 97.5.
    const LPointF mapped = LImageTransform(0, 270).MapPoint(kW, kH, 2.5f, 1.0f);
    EXPECT_FLOAT_EQ(mapped.x, 1.0f);
    EXPECT_FLOAT_EQ(mapped.y, 97.5f);
}

TEST(ImageTransformTest, PointMappingsInvertEachOther)
{
    for (const LImageTransform& t : AllStates()) {
        int dw = 0;
        int dh = 0;
        DisplayedSize(t, kW, kH, dw, dh);
        for (const LPoint& p : kPoints) {
            const LPoint shown = t.MapPoint(kW, kH, p);
            EXPECT_TRUE(shown.x >= 0 && shown.x <= dw && shown.y >= 0 && shown.y <= dh) << Name(t);
            // UnmapPoint takes the image size and InverseMapPoint the displayed size; both must
            // return p.
            EXPECT_EQ(t.UnmapPoint(kW, kH, shown), p) << Name(t);
            EXPECT_EQ(t.InverseMapPoint(dw, dh, shown), p) << Name(t);
            // The .25 and .5 offsets check that the in-place float overloads keep fractional parts
            // through a round trip.
            LPointF f(static_cast<float>(p.x) + 0.25f, static_cast<float>(p.y) + 0.5f);
            const LPointF original = f;
            t.MapPoint(kW, kH, f);
            t.UnmapPoint(kW, kH, f);
            EXPECT_FLOAT_EQ(f.x, original.x) << Name(t);
            EXPECT_FLOAT_EQ(f.y, original.y) << Name(t);
        }
    }
}

TEST(ImageTransformTest, PositionsRoundTripAndFollowTheBoxCentre)
{
    struct Box {
        int w, h;
        LPoint at;
    };
    const Box boxes[] = {{10, 10, {5, 5}}, {20, 6, {30, 12}}, {7, 16, {0, 34}}, {12, 4, {88, 0}}};
    for (const LImageTransform& t : AllStates()) {
        int dw = 0;
        int dh = 0;
        DisplayedSize(t, kW, kH, dw, dh);
        for (const Box& b : boxes) {
            const LPoint shown = t.MapPosition(kW, kH, b.w, b.h, b.at);
            // UnmapPosition takes the displayed size, and the box keeps its w x h on both sides.
            EXPECT_EQ(t.UnmapPosition(dw, dh, b.w, b.h, shown), b.at) << Name(t) << " box " << b.w << "x" << b.h;
            // The upright box sits about the mapped centre; when its sides
            // differ by an odd number, half a pixel off at a quarter turn.
            const LPointF centre = t.MapPoint(kW, kH, b.at.x + b.w / 2.0f, b.at.y + b.h / 2.0f);
            // A 7 x 16 box differs by 9, so it gets 0.5 of slack; 10 x 10 and 20 x 6 must match
            // exactly.
            const float slack = (b.w - b.h) % 2 != 0 ? 0.5f : 0.0f;
            EXPECT_NEAR(shown.x + b.w / 2.0f, centre.x, slack) << Name(t) << " box " << b.w << "x" << b.h;
            EXPECT_NEAR(shown.y + b.h / 2.0f, centre.y, slack) << Name(t) << " box " << b.w << "x" << b.h;
        }
    }
}

TEST(ImageTransformTest, SidesFollowThePoints)
{
    // Midpoints of the image's sides 1 left, 2 right, 3 top, 4 bottom.
    const LPoint midpoints[] = {{0, 25}, {100, 25}, {50, 0}, {50, 50}};
    for (const LImageTransform& t : AllStates()) {
        int dw = 0;
        int dh = 0;
        DisplayedSize(t, kW, kH, dw, dh);
        // Integer halves are exact here because kW, kH and both displayed sizes are even.
        const LPoint displayedMidpoints[] = {{0, dh / 2}, {dw, dh / 2}, {dw / 2, 0}, {dw / 2, dh}};
        for (int side = 1; side <= 4; ++side) {
            const int shown = t.MapSide(side);
            ASSERT_TRUE(shown >= 1 && shown <= 4) << Name(t);
            EXPECT_EQ(t.MapPoint(kW, kH, midpoints[side - 1]), displayedMidpoints[shown - 1])
                << Name(t) << " side " << side;
            EXPECT_EQ(t.UnmapSide(shown), side) << Name(t) << " side " << side;
        }
        // Numbers outside 1 to 4 pass through MapSide and UnmapSide unchanged.
        EXPECT_EQ(t.MapSide(0), 0);
        EXPECT_EQ(t.UnmapSide(7), 7);
    }
}

TEST(ImageTransformTest, CombineIsCompositionAndDifferenceItsInverse)
{
    const auto sameMapping = [](const LImageTransform& a, const LImageTransform& b) {
        for (const LPoint& p : kPoints) {
            if (!(a.MapPoint(kW, kH, p) == b.MapPoint(kW, kH, p))) {
                return false;
            }
        }
        return true;
    };
    for (const LImageTransform& t : AllStates()) {
        for (const LImageTransform& o : AllStates()) {
            LImageTransform combined;
            // o maps with the image size and t with o's displayed size; combined must match that
            // chain in one step.
            t.Combine(o, combined);
            // o acts on the image first, then t on what o shows.
            int ow = 0;
            int oh = 0;
            DisplayedSize(o, kW, kH, ow, oh);
            for (const LPoint& p : kPoints) {
                EXPECT_EQ(combined.MapPoint(kW, kH, p), t.MapPoint(ow, oh, o.MapPoint(kW, kH, p)))
                    << Name(t) << " with " << Name(o);
            }
            LImageTransform inPlace = t;
            // The one-argument Combine must store the same state as the two-argument form.
            inPlace.Combine(o);
            EXPECT_EQ(inPlace, combined);

            // d must carry o to t; the result is compared by the points it maps, not by its flip
            // and rotation values.
            const LImageTransform d = t.Difference(o);
            LImageTransform reached;
            o.Combine(d, reached);
            EXPECT_TRUE(sameMapping(reached, t)) << Name(t) << " from " << Name(o) << ": " << Name(d);
        }
    }
    // Where the step is a plain rotation it is found as such.
    EXPECT_EQ(LImageTransform(0, 270).Difference(LImageTransform(0, 90)), LImageTransform(0, 180));
    // From the identity, the difference is the target itself.
    EXPECT_EQ(LImageTransform(1, 0).Difference(LImageTransform(0, 0)), LImageTransform(1, 0));
}

TEST(ImageTransformTest, NamesAndLists)
{
    struct FlipCase {
        int flip;
        const char* name;
    };
    // Flips 3 and -1 print as "NULL", like flip 0.
    for (const FlipCase& c : {FlipCase{0, "NULL"}, {1, "L/R"}, {2, "T/B"}, {3, "NULL"}, {-1, "NULL"}}) {
        EXPECT_EQ(std::string(FlipName(c.flip)), c.name) << c.flip;
    }
    EXPECT_EQ(FlipFromName(LStringA("L/R")), 1);
    EXPECT_EQ(FlipFromName(LStringA("T/B")), 2);
    // Name lookup is case-sensitive: "l/r" and "NULL" both give 0.
    EXPECT_EQ(FlipFromName(LStringA("l/r")), 0);
    EXPECT_EQ(FlipFromName(LStringA("NULL")), 0);
    EXPECT_EQ(ValidFlip(2), 2);
    EXPECT_EQ(ValidFlip(3), 0);
    // ValidFlip turns anything outside 0 to 2 into 0, including the largest unsigned value.
    EXPECT_EQ(ValidFlip(0xFFFFFFFFu), 0);

    EXPECT_EQ(std::string(RotationName(90)), "\x39\x30\xA1\xE3");
    EXPECT_EQ(std::string(RotationName(-90)), "-90\xA1\xE3");
    EXPECT_EQ(RotationFromName(LStringA("270\xA1\xE3")), 270);
    EXPECT_EQ(RotationFromName(LStringA("90")), 0);
    EXPECT_EQ(RotationFromName(LStringA("90\xC2\xB0")), 0);  // a UTF-8 degree sign is another text
    EXPECT_EQ(RotationFromName(LStringA("0\xA1\xE3")), 0);
    // An index gives index times 90 for 0 to 3, and 4 gives 0.
    EXPECT_EQ(RotationFromIndex(0), 0);
    EXPECT_EQ(RotationFromIndex(3), 270);
    EXPECT_EQ(RotationFromIndex(4), 0);

    const LStringList& flips = FlipNameList();
    ASSERT_EQ(flips.Count(), 3);
    EXPECT_EQ(std::u16string(flips[0]), u"NULL");
    EXPECT_EQ(std::u16string(flips[1]), u"L/R");
    EXPECT_EQ(std::u16string(flips[2]), u"T/B");
    const LStringList& rotations = RotationNameList();
    ASSERT_EQ(rotations.Count(), 4);
    EXPECT_EQ(std::u16string(rotations[0]), u"0\u00B0");
    EXPECT_EQ(std::u16string(rotations[1]), u"90\u00B0");
    EXPECT_EQ(std::u16string(rotations[2]), u"180\u00B0");
    EXPECT_EQ(std::u16string(rotations[3]), u"270\u00B0");
    // Both calls return the same list object, not a fresh copy.
    EXPECT_EQ(&FlipNameList(), &flips);
}

TEST(ImageTransformTest, OrientationLabels)
{
    LOrientationLabels labels;
    EXPECT_TRUE(labels.IsEmpty());
    labels.top = "H";
    labels.bottom = "F";
    labels.left = "R";
    labels.right = "L";
    const auto texts = [&labels] {
        return std::vector<std::string>{labels.top, labels.bottom, labels.left, labels.right};
    };
    // Rotate(90) moves each text on one side: the new top is the old left, the new bottom the old
    // right, the new left the old bottom, the new right the old top.
    labels.Rotate(90);
    EXPECT_EQ(texts(), (std::vector<std::string>{"R", "L", "F", "H"}));
    labels.Rotate(270);
    EXPECT_EQ(texts(), (std::vector<std::string>{"H", "F", "R", "L"}));
    labels.Rotate(180);
    EXPECT_EQ(texts(), (std::vector<std::string>{"F", "H", "L", "R"}));
    // Rotate(45) and Flip(0) leave the texts as they were; Flip(1) swaps left and right, Flip(2)
    // swaps top and bottom.
    labels.Rotate(45);
    labels.Flip(0);
    EXPECT_EQ(texts(), (std::vector<std::string>{"F", "H", "L", "R"}));
    labels.Flip(1);
    EXPECT_EQ(texts(), (std::vector<std::string>{"F", "H", "R", "L"}));
    labels.Flip(2);
    EXPECT_EQ(texts(), (std::vector<std::string>{"H", "F", "R", "L"}));
    // The copy keeps its own texts after the original is cleared.
    const LOrientationLabels copy = labels;
    labels.Clear();
    EXPECT_TRUE(labels.IsEmpty());
    EXPECT_EQ(std::string(copy.left), "R");
    labels.bottom = "F";
    EXPECT_TRUE(labels.IsEmpty());  // only the top text counts
}

}  // namespace
