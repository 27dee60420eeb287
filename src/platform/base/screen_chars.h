#pragma once
// Characters beyond code page 437 inside screen texts.
//
// Screen texts are strings of CP437 bytes. While the back end shows Unicode, a
// character the set lacks travels inside them as one unit: SCREEN_MARK, the
// UTF-8 form of the character and its combining marks, SCREEN_MARK. The text
// writers put a unit on the screen as one '?' cell, or two for a wide
// character, with the character in the plane beside the cells
// (video_memory.h); the glyph SCREEN_MARK itself is the mark twice. Only the
// converters of host and typed text make units, and only then, so every other
// text is the bytes it always was.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/video_memory.h"

inline constexpr char SCREEN_MARK = '\x7f';
inline constexpr std::uint8_t UNSHOWN_CELL = '?';
// Combining marks one cell carries; more show as "?".
inline constexpr int MOST_MARKS = PLANE_CODES - 1;

// Whether the back end in use shows characters beyond the set.
bool screen_shows_unicode();

// The cells a character takes: 1, 2 for East Asian wide and fullwidth, 0 for a
// combining mark, -1 for what a name must not show (a control or format
// character, a separator of lines, a noncharacter).
int unicode_columns(char32_t code_point);

// Appends a unit: the base character and up to MOST_MARKS combining marks.
void append_screen_unit(std::string& text, const char32_t* codes, int count);

// One cell's worth (or a wide character's two) of a screen text.
struct ScreenUnit {
    std::uint8_t character = 0;  // the cell's own byte
    PlaneEntry plane;            // empty for a CP437 cell
    int columns = 1;
    std::size_t bytes = 1;  // of the text
};
// Pre: at < text.size(). A unit cut short shows as "?" and ends the text.
// While the back end shows no Unicode every byte is a unit of its own.
ScreenUnit screen_unit(std::string_view text, std::size_t at);

// The characters of the host text a screen text shows: a unit's base and its
// marks, each byte else.
int screen_characters(std::string_view text);
// The columns a screen text takes.
int screen_columns(std::string_view text);
// Bytes of the longest start of the text that takes at most columns: a unit
// never splits, so a wide character that would be cut in half is left out.
std::size_t screen_fit(std::string_view text, int columns);

// Decodes a well-formed UTF-8 sequence at `at`, giving its length; length 0
// when the bytes there are not one (overlong, surrogate, past Unicode, cut).
char32_t decode_utf8_at(std::string_view text, std::size_t at, std::size_t& length);
