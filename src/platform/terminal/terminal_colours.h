#pragma once
// How a terminal with 16, 8 or no colours shows the attribute byte of a cell:
// pure, so the folding is tested without a terminal.

#include <cstdint>

enum class ColourDepth {
    MONO,        // no colours: reverse and bold only
    COLOURS_8,   // bright foregrounds are bold, bright backgrounds fold onto dark ones
    COLOURS_16,  // every PC colour exact
};

// The depth a terminal with these counts (curses COLORS, COLOR_PAIRS) gets.
ColourDepth colour_depth(int colours, int colour_pairs);

// Pairs the depth defines, pair 0 (black on black) included; 0 for MONO.
int colour_pair_count(ColourDepth depth);

// Curses colour number of a PC colour 0-15: the PC orders blue before red.
int curses_colour(int pc_colour);

// What a direct-colour terminal (terminfo RGB, or 2^24 colours) is sent for a
// curses colour: the PC colour's own RGB value (0xRRGGBB), not the
// terminal's palette. Black is 0, which an entry that takes values below 8
// as palette indices shows as its palette's black.
int direct_colour_value(int curses_colour);
// A terminfo entry's colours are RGB values.
bool is_direct_colour(bool rgb_flag, int colours);

struct PairColours {
    int foreground;  // curses colour numbers
    int background;
    friend bool operator==(const PairColours&, const PairColours&) = default;
};

// Pre: 0 <= pair < colour_pair_count(depth).
PairColours pair_colours(ColourDepth depth, int pair);

// One attribute byte as the terminal shows it.
struct TerminalLook {
    int pair = 0;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    friend bool operator==(const TerminalLook&, const TerminalLook&) = default;
};

// Bit 7 is a bright background when bright_backgrounds is set, else blink.
TerminalLook terminal_look(std::uint8_t attribute, bool bright_backgrounds, ColourDepth depth);
