/*
 * Checks how a foreground and a background number become one text-mode attribute byte, and how the
 * global bright-background flag changes the result. Each test sets the flag itself before it
 * composes anything.
 */
#include "screen/colours.h"

#include <gtest/gtest.h>

#include "platform/base/video_memory.h"
#include "screen/screen_control.h"
#include "support/virtual_session.h"

namespace {

struct AttributeCase {
    bool bright;
    int foreground;
    int background;
    int attribute;
};

class ColourTest : public VirtualScreenTest {};

TEST_F(ColourTest, attribute_is_composed_from_foreground_and_background) {
    const AttributeCase cases[] = {
        {true, 17, 1, 0x91},   // foreground 16-31 sets bit 7
        {false, 17, 1, 0x91},  // with the flag off too (blink)
        {false, 1, 9, 0x11},   // backgrounds 8-15 fold onto 0-7 without the flag
        {true, 1, 9, 0x91},    // and are real colours with it
        {true, 0, 7, 0x70},   {true, 14, 9, 0x9E}, {false, 15, 3, 0x3F}, {true, 31, 8, 0x8F},
    };
    // Foreground 17 on background 1 gives 1 + 0x10 + 0x80 = 0x91: four low bits, background in
    // bits 4 to 6, then bit 7.
    for (const AttributeCase& c : cases) {
        set_bright_backgrounds(c.bright);
        EXPECT_EQ(compose_attribute(c.foreground, c.background), c.attribute)
            << "bright " << c.bright << " fg " << c.foreground << " bg " << c.background;
    }
}

TEST_F(ColourTest, scroll_fill_keeps_the_background_bit_without_the_flag) {
    set_bright_backgrounds(0);
    // compose_attribute(1, 9) gives 0x11 here, without bit 7.
    EXPECT_EQ(scroll_attribute(1, 9), 0x91);
    EXPECT_EQ(scroll_attribute(17, 1), 0x91);
    EXPECT_EQ(scroll_attribute(7, 0), 0x07);
}

}  // namespace
