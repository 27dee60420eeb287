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

inline PlaneEntry* page_plane(long long linear) {
    return plane_entry(video().active_page, linear);
}

// Before a cell's character changes: a wide character it was half of loses
// its other half too, which shows as a blank.
inline void break_wide_pair(long long linear) {
    PlaneEntry* entry = page_plane(linear);
    if (!entry || entry->empty()) return;
    const long long other = entry->tail() ? linear - 1 : linear + 1;
    PlaneEntry* partner = page_plane(other);
    if (partner && !partner->empty() && partner->tail() != entry->tail()) {
        *partner = PlaneEntry{};
        page_cell(other)[0] = BLANK_CHARACTER;
    }
    *entry = PlaneEntry{};
}

// Writes a cell's character and its plane entry (empty: the character's own glyph).
inline void set_cell_character(long long linear, std::uint8_t character,
                               const PlaneEntry& plane = {}) {
    std::uint8_t* cell = page_cell(linear);
    if (!cell) return;
    break_wide_pair(linear);
    cell[0] = character;
    *page_plane(linear) = plane;
}
