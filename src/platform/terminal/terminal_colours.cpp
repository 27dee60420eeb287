#include "platform/terminal/terminal_colours.h"

#include <array>

namespace {

// PC colour 0-7 -> curses: black, red, green, yellow, blue, magenta, cyan, white.
constexpr std::array<int, 8> CURSES_OF_PC = {0, 4, 2, 6, 1, 5, 3, 7};

// Perceived brightness (0.299 R + 0.587 G + 0.114 B) of the standard text palette,
// so a monochrome terminal reverses exactly the cells lighter behind than in front.
constexpr std::array<int, 16> PC_LUMINANCE = {
    0, 19, 100, 119, 51, 70, 101, 170, 85, 104, 185, 204, 136, 155, 236, 255,
};

// The PC palette by curses colour number: black, red, green, brown, blue,
// magenta, cyan, light grey, then dark grey and the light colours.
constexpr std::array<int, 16> PC_RGB = {
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF,
};
constexpr int DIRECT_COLOURS = 1 << 24;

constexpr int BRIGHT = 8;
constexpr std::uint8_t BIT_7 = 0x80;

}  // namespace

ColourDepth colour_depth(int colours, int colour_pairs) {
    if (colours >= 16 && colour_pairs >= 256) return ColourDepth::COLOURS_16;
    if (colours >= 8 && colour_pairs >= 64) return ColourDepth::COLOURS_8;
    return ColourDepth::MONO;
}

int colour_pair_count(ColourDepth depth) {
    switch (depth) {
        case ColourDepth::COLOURS_16:
            return 16 * 16;
        case ColourDepth::COLOURS_8:
            return 8 * 8;
        case ColourDepth::MONO:
            break;
    }
    return 0;
}

int curses_colour(int pc_colour) {
    return CURSES_OF_PC[pc_colour & 7] + (pc_colour & BRIGHT);
}

int direct_colour_value(int curses_colour) {
    return PC_RGB[static_cast<std::size_t>(curses_colour & 15)];
}

bool is_direct_colour(bool rgb_flag, int colours) {
    return rgb_flag || colours >= DIRECT_COLOURS;
}

PairColours pair_colours(ColourDepth depth, int pair) {
    const int base = depth == ColourDepth::COLOURS_16 ? 16 : 8;
    return {curses_colour(pair / base), curses_colour(pair % base)};
}

TerminalLook terminal_look(std::uint8_t attribute, bool bright_backgrounds, ColourDepth depth) {
    const int foreground = attribute & 0x0F;
    const int background = bright_backgrounds ? attribute >> 4 : (attribute >> 4) & 7;
    TerminalLook look;
    look.blink = !bright_backgrounds && (attribute & BIT_7) != 0;
    switch (depth) {
        case ColourDepth::COLOURS_16:
            look.pair = foreground * 16 + background;
            break;
        case ColourDepth::COLOURS_8:
            look.pair = (foreground & 7) * 8 + (background & 7);
            // Folding can make text its own background (0 on 8, 7 on 15): bold
            // keeps it readable.
            look.bold = foreground >= BRIGHT ||
                        ((foreground & 7) == (background & 7) && foreground != background);
            break;
        case ColourDepth::MONO: {
            look.reverse = PC_LUMINANCE[background] > PC_LUMINANCE[foreground];
            // Bold brightens the colour in the terminal's foreground role: under
            // reverse that is the cell's fill, the former background.
            const int shown = look.reverse ? background : foreground;
            look.bold = shown >= BRIGHT;
            break;
        }
    }
    return look;
}
