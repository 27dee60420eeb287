#pragma once
// A caller-owned block of the cells of a screen rectangle, row by row, two
// bytes a cell (character, attribute), no header.

#include <cstddef>
#include <cstdint>

using ScreenBuffer = std::uint8_t*;

// Bytes a buffer of the rectangle needs; 0 for an empty rectangle.
inline std::size_t screen_buffer_bytes(int top, int left, int bottom, int right) {
    if (bottom < top || right < left) return 0;
    return static_cast<std::size_t>(bottom - top + 1) * static_cast<std::size_t>(right - left + 1) *
           2;
}

inline constexpr std::size_t ROW_BUFFER_BYTES = 80 * 2;
