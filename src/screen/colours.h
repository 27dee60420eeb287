#pragma once
// Colours are given as foreground and background numbers; these compose the
// attribute byte of a cell from them.

#include <cstdint>

inline constexpr int BLACK = 0;
inline constexpr int BLUE = 1;
inline constexpr int GREEN = 2;
inline constexpr int CYAN = 3;
inline constexpr int RED = 4;
inline constexpr int MAGENTA = 5;
inline constexpr int BROWN = 6;
inline constexpr int LIGHT_GREY = 7;
inline constexpr int DARK_GREY = 8;
inline constexpr int LIGHT_BLUE = 9;
inline constexpr int YELLOW = 14;
inline constexpr int WHITE = 15;

// Foregrounds 16-31 are 0-15 with bit 7 set; without bright backgrounds only
// backgrounds 0-7 exist.
std::uint8_t compose_attribute(int foreground, int background);

// The fill of a scroll: the same, but the background is not masked.
std::uint8_t scroll_attribute(int foreground, int background);
