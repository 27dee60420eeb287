#pragma once
// Code page 437, the character set of the screen model, and its Unicode forms.

#include <cstdint>
#include <string>

// The glyph of a screen character: all 256, 0-31 and 127 as the PC shows them.
char32_t cp437_to_unicode(std::uint8_t character);

// The screen character of a typed Unicode character, -1 when CP437 lacks it.
// Control characters 0-31 and 127 map to themselves.
int unicode_to_cp437(char32_t code_point);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& text, char32_t code_point);

// For terminals without Unicode: the ncurses alternate-character-set letter of a
// line-drawing or block glyph ('q', 'x', 'l', ... as in acs_map), 0 for others.
char cp437_acs_letter(std::uint8_t character);

// For terminals without Unicode: a printable ASCII look-alike of any glyph.
char cp437_ascii_fallback(std::uint8_t character);
