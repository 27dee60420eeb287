#pragma once
// What the terminal can do, read from its terminfo entry once: the strings
// that move, colour, scroll and erase, and each CP437 character's glyph. And
// the one way terminfo strings become bytes: tputs and tiparm share buffers
// of the library's own, so every use goes through here under one lock.

#include <array>
#include <cstdint>
#include <string>

#include "platform/terminal/terminal_colours.h"

// Null when the terminal lacks it. Pre: a terminfo entry is set up.
const char* capability(const char* name);

// The capability's bytes (padding applied) appended to out; nothing for null.
void put_capability(std::string& out, const char* string);
// The capability with its parameters filled in; empty when the terminal
// lacks it or the library cannot fill it in.
std::string terminfo_format(const char* string, int first);
std::string terminfo_format(const char* string, int first, int second);

// Two SGR strings (either may be empty) as one where both are plain
// ESC [ parameters m: a terminal takes one's parameters in order, as if sent
// one by one.
void put_merged_sgr(std::string& out, const std::string& first, const std::string& second);

struct Glyph {
    std::array<char, 4> bytes{};
    std::uint8_t length = 0;
    bool acs = false;  // a byte of the terminal's line-drawing set
};

struct TerminalLooks {
    // Reads the entry set up for term_name, and the glyphs the locale's
    // character set (LC_CTYPE) can show; false (error says why) when the
    // terminal cannot move the cursor. Sets the video mode from its colours.
    bool load(const char* term_name, std::string& error);
    // What gives the terminal back: attributes off, the terminal's colours,
    // cursor shown, the normal screen, cleared.
    std::string restore_bytes() const;

    bool utf8 = false;
    ColourDepth depth = ColourDepth::MONO;
    // The entry's colours are RGB values: each PC colour goes as its own.
    bool direct_colour = false;
    const char* cursor_address = nullptr;
    const char* column_address = nullptr;
    const char* clear = nullptr;
    const char* enter_alternate_screen = nullptr;
    const char* leave_alternate_screen = nullptr;
    const char* attributes_off = nullptr;
    const char* original_pair = nullptr;
    const char* bold = nullptr;
    const char* blink = nullptr;
    const char* reverse = nullptr;
    const char* acs_on = nullptr;
    const char* acs_off = nullptr;
    // enacs, where a glyph is drawn from the line-drawing set: without it
    // some terminals (screen, tmux, vt100 in a C locale) show the set's
    // letters instead.
    const char* enable_line_drawing = nullptr;
    const char* foreground = nullptr;
    const char* background = nullptr;
    bool pc_colour_order = false;  // setf/setb rather than setaf/setab
    const char* cursor_invisible = nullptr;
    const char* cursor_normal = nullptr;
    const char* bell = nullptr;
    const char* scroll_region = nullptr;
    const char* scroll_forward = nullptr;
    const char* scroll_reverse = nullptr;
    const char* erase_characters = nullptr;
    const char* delete_line = nullptr;
    const char* insert_line = nullptr;
    const char* insert_character = nullptr;
    const char* insert_characters = nullptr;
    bool back_colour_erase = false;
    bool bottom_right_scrolls = false;
    std::array<Glyph, 256> glyphs{};

  private:
    void prepare_colours();
    void prepare_glyphs();
};

// setf/setb number colours blue-first, as the PC does; curses numbers red-first.
int pc_order_colour(int curses_number);
