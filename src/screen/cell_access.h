#pragma once
// Cells of the active page by linear position: the model is linear, so a cell
// past column 79 is the first of the next row, and one past the page is lost.

#include <cstdint>

#include "platform/base/video_memory.h"

// Wide enough that no row or column a caller passes can overflow it.
inline long long linear_cell(int row, int column) {
    return static_cast<long long>(row) * SCREEN_COLUMNS + column;
}

// Null outside the page.
inline std::uint8_t* page_cell(long long linear) {
    if (linear < 0 || linear >= PAGE_CELLS) return nullptr;
    VideoState& state = video();
    return state.memory.data() + state.active_page * VIDEO_PAGE_BYTES + linear * 2;
}

inline std::uint8_t* cursor_cell() {
    return page_cell(linear_cell(video().cursor_row, video().cursor_column));
}
