/*
 * Checks the rules the plug-in builds on that need no windows: reading a number from an installer
 * stack entry within the string size, DPI scaling with rounding, the button colours chosen by
 * state, the finish band test and its static colours, which buttons get drawn, and the wrapping
 * hint rotation. Each test is a table of cases or a few direct assertions against the functions of
 * core/brand_rules.hpp.
 */
#include "core/brand_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qor::brand {
namespace {

// Only unsigned decimal digits are accepted. A sign, a space, a hex prefix, a letter, empty text
// or a value above 4294967295 all give 0. The terminator must also lie within string_size units:
// "123" needs four units and passes at size 4, while "1234" needs five and fails. Leading zeros
// are allowed.
TEST(StackNumber, ReadsOnlyPlainDecimalsThatFit)
{
    struct Case {
        std::u16string text;
        int string_size;
        std::uint32_t value;
    };
    const std::vector<Case> cases = {
        {u"0", 16, 0},
        {u"197890", 16, 197890},
        {u"00042", 16, 42},
        {u"4294967295", 16, 4294967295u},
        {u"4294967296", 16, 0},    // overflows 32 bits
        {u"99999999999", 16, 0},
        {u"12a", 16, 0},
        {u"", 16, 0},
        {u"-1", 16, 0},
        {u"+1", 16, 0},
        {u" 1", 16, 0},
        {u"0x10", 16, 0},
        {u"123", 4, 123},          // terminator is the fourth unit: inside
        {u"1234", 4, 0},           // terminator beyond the string size
        {u"1", 0, 0},
    };
    // The failure message narrows each UTF-16 unit to a byte, which is enough to show the ASCII
    // cases in this table.
    for (const auto& c : cases) {
        EXPECT_EQ(parse_stack_number(c.text.c_str(), c.string_size), c.value)
            << std::string(c.text.begin(), c.text.end()) << " size " << c.string_size;
    }
}

TEST(Scale, FollowsMulDivRounding)
{
    // The result is n * dpi / 96 rounded to nearest, so 1 at 144 DPI is 1.5 and becomes 2, and 5
    // at 120 DPI is 6.25 and becomes 6. A DPI of 0 is treated as 96, so the length is unchanged.
    EXPECT_EQ(scale(20, 96), 20);
    EXPECT_EQ(scale(20, 144), 30);
    EXPECT_EQ(scale(1, 144), 2);   // 1.5 rounds up
    EXPECT_EQ(scale(5, 120), 6);   // 6.25
    // These are the finish band's edges: 290 and 430 at 96 DPI become 435 and 645 at 144 DPI, the
    // same values the FinishBand test uses.
    EXPECT_EQ(scale(290, 144), 435);
    EXPECT_EQ(scale(430, 144), 645);
    EXPECT_EQ(scale(16, 0), 16);   // unknown DPI counts as 96
}

TEST(ButtonColours, StateOrderAndDisabledOverride)
{
    using namespace colour;
    struct Case {
        ButtonState state;
        ButtonColours want;
    };
    // The fields are enabled, primary, pressed, hot. Pressed outranks hot, and a primary button's
    // border is the same as its face. A disabled button takes the disabled colours whatever its
    // other flags are.
    const std::vector<Case> cases = {
        {{true, true, false, false}, {kPrimaryFace, kPrimaryText, kPrimaryFace}},
        {{true, true, false, true}, {kPrimaryHotFace, kPrimaryText, kPrimaryHotFace}},
        {{true, true, true, true}, {kPrimaryPressedFace, kPrimaryText, kPrimaryPressedFace}},  // pressed wins
        {{true, false, false, false}, {kSecondaryFace, kSecondaryText, kSecondaryBorder}},
        {{true, false, false, true}, {kSecondaryHotFace, kSecondaryText, kSecondaryBorder}},
        {{true, false, true, true}, {kSecondaryPressedFace, kSecondaryText, kSecondaryBorder}},
        {{false, true, true, true}, {kDisabledFace, kDisabledText, kDisabledBorder}},
        {{false, false, false, false}, {kDisabledFace, kDisabledText, kDisabledBorder}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(button_colours(c.state), c.want)
            << c.state.enabled << c.state.primary << c.state.pressed << c.state.hot;
    }
    // Fixes the exact components of the pressed primary face, so a change to that constant fails
    // here.
    EXPECT_EQ((Rgb{212, 160, 23}), kPrimaryPressedFace);
}

TEST(FinishBand, ControlMustLieWhollyInsideTheScaledBand)
{
    // A control counts only when its top is at or below the band top and its bottom at or above
    // the band bottom. One pixel past either edge fails, and without the finish flag no control is
    // in the band.
    EXPECT_TRUE(in_finish_band(true, 290, 430, 96));
    EXPECT_FALSE(in_finish_band(true, 289, 320, 96));   // starts one pixel above
    EXPECT_FALSE(in_finish_band(true, 300, 431, 96));   // ends one pixel below
    EXPECT_FALSE(in_finish_band(false, 300, 320, 96));  // not a finish page
    EXPECT_TRUE(in_finish_band(true, 435, 645, 144));
    EXPECT_FALSE(in_finish_band(true, 434, 500, 144));
    // Inside the band, statics use the finish background; outside it they use the page text
    // colour.
    EXPECT_EQ(static_colours(true).background, colour::kFinishBackground);
    EXPECT_EQ(static_colours(false).text, colour::kPageText);
}

TEST(DrawnButtons, WizardIdentifiersAndPushTypesOnly)
{
    // Only these five identifiers are drawn. Their neighbours 0, 4, 1028 and 1211 are not.
    for (int id : {1, 2, 3, 1210, 1027}) {
        EXPECT_TRUE(is_drawn_button_id(id)) << id;
    }
    for (int id : {0, 4, 1028, 1211, -1}) {
        EXPECT_FALSE(is_drawn_button_id(id)) << id;
    }
    // Only the low button-type bits decide the result; the window-style bits above them are
    // ignored.
    EXPECT_TRUE(is_push_button_type(0x50010000));       // BS_PUSHBUTTON with window styles
    EXPECT_TRUE(is_push_button_type(0x50010001));       // BS_DEFPUSHBUTTON
    for (std::uint32_t type : {2u, 3u, 4u, 5u, 6u, 9u, 11u}) {  // check boxes, radios, group box, owner draw
        EXPECT_FALSE(is_push_button_type(0x50010000 | type)) << type;
    }
}

TEST(Hints, RotationWrapsAfterTheLastHint)
{
    // Tick 20 wraps to hint 0 while tick 19 is still hint 19, so the rotation steps through twenty
    // hints by the tick count modulo twenty. Every hint must be non-empty.
    EXPECT_EQ(hint_for_tick(0), kHints[0]);
    EXPECT_EQ(hint_for_tick(19), kHints[19]);
    EXPECT_EQ(hint_for_tick(20), kHints[0]);
    for (const char16_t* hint : kHints) {
        EXPECT_NE(hint[0], u'\0');
    }
}

}  // namespace
}  // namespace qor::brand
