/*
 * Checks how colours and text attributes are chosen for a terminal, by plain function calls with
 * no terminal opened. The colour and pair counts give a depth, the depth and a PC attribute byte
 * give a look, and the look's pair number is turned back into a foreground and background. Two
 * numberings meet here: attributes and pair numbers count colours in PC order, while the colours
 * of a pair come out in curses order. The tests share no state, so they can run in any order.
 */
#include "platform/terminal/terminal_colours.h"

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds it beside the type, in the global namespace.
static void PrintTo(const TerminalLook& look, std::ostream* out) {
    *out << "{pair " << look.pair << (look.bold ? " bold" : "") << (look.blink ? " blink" : "")
         << (look.reverse ? " reverse" : "") << "}";
}

namespace {

// Curses colour numbers, as curses.h has them.
constexpr int C_BLACK = 0;
constexpr int C_RED = 1;
constexpr int C_YELLOW = 3;
constexpr int C_BLUE = 4;
constexpr int C_WHITE = 7;
// Added to a base colour to give its bright form, so bright yellow is 8 + 3 = 11.
constexpr int C_BRIGHT = 8;

const char* depth_name(ColourDepth depth) {
    switch (depth) {
        case ColourDepth::MONO:
            return "mono";
        case ColourDepth::COLOURS_8:
            return "8 colours";
        case ColourDepth::COLOURS_16:
            return "16 colours";
    }
    // Reached only by a value that is none of the enumerators, so a failure message still has text
    // to print.
    return "?";
}

TEST(TerminalColours, depth_follows_the_colour_and_pair_counts) {
    struct Case {
        int colours;
        int pairs;
        ColourDepth depth;
    };
    // The limits come from pairing every foreground with every background: 16 * 16 = 256 pairs and
    // 8 * 8 = 64. One pair short drops a level, so 16 colours with 255 pairs count as 8 colours,
    // and 8 with 63 as none.
    const Case cases[] = {
        {256, 65536, ColourDepth::COLOURS_16}, {16, 256, ColourDepth::COLOURS_16},
        {16, 255, ColourDepth::COLOURS_8},     {256, 64, ColourDepth::COLOURS_8},
        {8, 64, ColourDepth::COLOURS_8},       {8, 63, ColourDepth::MONO},
        {-1, -1, ColourDepth::MONO},           {0, 0, ColourDepth::MONO},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colour_depth(c.colours, c.pairs), c.depth)
            << c.colours << " colours, " << c.pairs << " pairs: got "
            << depth_name(colour_depth(c.colours, c.pairs)) << ", want " << depth_name(c.depth);
    }
}

TEST(TerminalColours, pc_colours_map_onto_curses_order) {
    // Indexed by PC colour. PC numbers hold blue in bit 0 and red in bit 2, curses the reverse, so
    // those two bits trade places while green and the bright bit stay: PC 3 (011) becomes 6 (110),
    // and PC 14 becomes 8 + 3 = 11.
    const int expected[16] = {
        C_BLACK,
        C_BLUE,
        2,
        6,
        C_RED,
        5,
        C_YELLOW,
        C_WHITE,
        C_BRIGHT + C_BLACK,
        C_BRIGHT + C_BLUE,
        C_BRIGHT + 2,
        C_BRIGHT + 6,
        C_BRIGHT + C_RED,
        C_BRIGHT + 5,
        C_BRIGHT + C_YELLOW,
        C_BRIGHT + C_WHITE,
    };
    for (int pc = 0; pc < 16; ++pc)
        EXPECT_EQ(curses_colour(pc), expected[pc]) << "PC colour " << pc;
}

TEST(TerminalColours, attributes_look_as_the_depth_allows) {
    struct Case {
        std::uint8_t attribute;
        bool bright_backgrounds;
        ColourDepth depth;
        // Initialised in the order pair, bold, blink, reverse; flags left out of a row are
        // expected to be false.
        TerminalLook look;
    };
    using enum ColourDepth;
    // The low four bits are the foreground and the high four the background. At 8 colours each
    // loses its bright bit: 0x9E is 14 on 9, folded to 6 on 1, which gives pair 6 * 8 + 1 = 49,
    // with bold standing for the lost foreground brightness.
    const Case cases[] = {
        // 16 colours: pair fg * 16 + bg, exact.
        {0x70, true, COLOURS_16, {0 * 16 + 7}},
        {0x1F, true, COLOURS_16, {15 * 16 + 1}},
        {0x00, true, COLOURS_16, {0}},
        {0xF0, true, COLOURS_16, {0 * 16 + 15}},
        {0x9E, true, COLOURS_16, {14 * 16 + 9}},
        // Bit 7 without bright backgrounds blinks over a dark background.
        {0xF0, false, COLOURS_16, {0 * 16 + 7, false, true}},
        {0x9E, false, COLOURS_16, {14 * 16 + 1, false, true}},
        // 8 colours: bright foregrounds bold, bright backgrounds folded.
        {0x1F, true, COLOURS_8, {7 * 8 + 1, true}},
        {0x9E, true, COLOURS_8, {6 * 8 + 1, true}},
        {0x87, true, COLOURS_8, {7 * 8 + 0}},
        {0x70, true, COLOURS_8, {0 * 8 + 7}},
        {0x9E, false, COLOURS_8, {6 * 8 + 1, true, true}},
        // Folding onto the foreground's own colour: bold keeps it readable.
        {0x80, true, COLOURS_8, {0 * 8 + 0, true}},
        {0xF7, true, COLOURS_8, {7 * 8 + 7, true}},
        {0x77, true, COLOURS_8, {7 * 8 + 7}},
        // No colours: reverse where the background is the lighter, bold where
        // the colour in front is a bright one.
        {0x17, true, MONO, {0}},
        {0x71, true, MONO, {0, false, false, true}},
        {0x70, true, MONO, {0, false, false, true}},
        {0x0F, true, MONO, {0, true}},
        {0x9E, true, MONO, {0, true}},
        {0xE9, true, MONO, {0, true, false, true}},
        {0xF0, true, MONO, {0, true, false, true}},
        {0x87, false, MONO, {0, false, true}},
    };
    for (const Case& c : cases) {
        // The attribute is widened to int because a uint8_t would print as a character, and
        // std::dec undoes std::hex, which otherwise stays set on the stream.
        EXPECT_EQ(terminal_look(c.attribute, c.bright_backgrounds, c.depth), c.look)
            << "attribute 0x" << std::hex << int{c.attribute} << std::dec << " at "
            << depth_name(c.depth) << (c.bright_backgrounds ? ", bright backgrounds" : ", blink");
    }
}

TEST(TerminalColours, every_pair_at_16_colours_shows_its_attribute_exactly) {
    for (int attribute = 0; attribute < 256; ++attribute) {
        const TerminalLook look =
            terminal_look(static_cast<std::uint8_t>(attribute), true, ColourDepth::COLOURS_16);
        // Stops the test at a pair outside the table, before that number is used to look up
        // colours.
        ASSERT_LT(look.pair, colour_pair_count(ColourDepth::COLOURS_16));
        // Worked out from the attribute alone, without the pair formula. For 0x1E the pair is 14 *
        // 16 + 1 = 225, and its colours must be curses 11 on 4.
        const PairColours want{curses_colour(attribute & 15), curses_colour(attribute >> 4)};
        const PairColours got = pair_colours(ColourDepth::COLOURS_16, look.pair);
        EXPECT_EQ(got, want) << "attribute 0x" << std::hex << attribute << " pair " << std::dec
                             << look.pair << ": fg " << got.foreground << " bg " << got.background;
    }
}

TEST(TerminalColours, pairs_at_8_colours_are_the_dark_colours) {
    EXPECT_EQ(colour_pair_count(ColourDepth::COLOURS_8), 64);
    // The pair number is built from PC colours but answers in curses ones: 6 on 1 comes back as 3
    // on 4.
    EXPECT_EQ(pair_colours(ColourDepth::COLOURS_8, 6 * 8 + 1), (PairColours{C_YELLOW, C_BLUE}));
    EXPECT_EQ(pair_colours(ColourDepth::COLOURS_8, 7 * 8 + 0), (PairColours{C_WHITE, C_BLACK}));
    EXPECT_EQ(colour_pair_count(ColourDepth::MONO), 0);
}

// A highlight bar is the item's colours swapped: without colours it must still
// stand out from the items around it.
TEST(TerminalColours, swapped_colours_look_different_without_colours) {
    for (int foreground = 0; foreground < 16; ++foreground) {
        for (int background = 0; background < 16; ++background) {
            // Equal colours swap to the same attribute, so their looks could not differ.
            if (foreground == background) continue;
            // For 7 on 1 the item is 0x17 and the bar 0x71, which show as plain and reversed.
            const auto item = static_cast<std::uint8_t>(background << 4 | foreground);
            const auto bar = static_cast<std::uint8_t>(foreground << 4 | background);
            EXPECT_NE(terminal_look(item, true, ColourDepth::MONO),
                      terminal_look(bar, true, ColourDepth::MONO))
                << foreground << " on " << background << " against its swap";
        }
    }
}

}  // namespace

// Each PC colour reaches a direct-colour entry as its own RGB value, never as
// a palette index the terminal would give its own shade (PC 1 is blue, 9
// light blue, 14 yellow); black is 0 either way.
TEST(TerminalColours, direct_colour_terminals_get_each_pc_colour_as_itself) {
    // Indexed by PC colour, though the function under test takes a curses number, hence the
    // conversion in the loop. Entry 6 is brown, with green at 0x55 rather than 0xAA.
    const int expected[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                              0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                              0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    for (int pc = 0; pc < 16; ++pc)
        EXPECT_EQ(direct_colour_value(curses_colour(pc)), expected[pc]) << "PC colour " << pc;
    // Either sign is enough: the flag even with 256 colours, or a count of 1 << 24, one for each
    // 24-bit RGB value.
    EXPECT_TRUE(is_direct_colour(true, 256));
    EXPECT_TRUE(is_direct_colour(false, 1 << 24));
    EXPECT_FALSE(is_direct_colour(false, 256));
}
