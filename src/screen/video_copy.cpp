#include "screen/video_copy.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "platform/base/module_state.h"
#include "platform/base/screen_chars.h"
#include "platform/base/video_memory.h"
#include "screen/cell_access.h"
#include "screen/colours.h"
#include "screen/cursor.h"

namespace {

bool region_mode(int mode) {
    return mode < 4 || mode > 6;
}

// Offsets are wide so that no rectangle a caller passes can overflow them.
long long region_row_offset(int page, int row, int left) {
    // Two bytes a cell: page 0, row 1, left 5 gives (80 + 5) * 2 = 170.
    return static_cast<long long>(page) * VIDEO_PAGE_BYTES +
           (static_cast<long long>(row) * SCREEN_COLUMNS + left) * 2;
}

// The plane entries of cells copied out to callers' buffers, by the address
// of the cell in the buffer: the buffers are the specified two bytes a cell,
// so what the plane adds is kept here, beside them, off the program's heap. A
// cell put back gets its entry only while the buffer still holds the bytes
// saved with it; buffers of screens without such characters leave nothing.
struct SavedPlane {
    struct Cell {
        PlaneEntry plane;
        std::uint8_t character = 0;
        std::uint8_t attribute = 0;
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    std::map<const std::uint8_t*, Cell> cells;
    friend bool operator==(const SavedPlane&, const SavedPlane&) = default;
};
ModuleState<SavedPlane> saved("screen/video_copy", "saved");

// A wide character is whole or not there: a half whose other half did not
// come back with it, or is gone from the screen, loses its plane entry.
void mend_wide_pairs(long long count, long long offset) {
    for (long long cell = 0; cell < count; ++cell) {
        const long long at = offset + cell * 2;
        PlaneEntry* entry = plane_at_offset(at);
        if (!entry || entry->empty()) continue;
        const bool row_start = at % VIDEO_PAGE_BYTES / 2 % SCREEN_COLUMNS == 0;
        const bool row_end = at % VIDEO_PAGE_BYTES / 2 % SCREEN_COLUMNS == SCREEN_LAST_COLUMN;
        if (entry->tail()) {
            const PlaneEntry* head = row_start ? nullptr : plane_at_offset(at - 2);
            if (!head || head->empty() || head->tail()) *entry = PlaneEntry{};
        } else if (unicode_columns(entry->codes[0]) == 2) {
            const PlaneEntry* tail = row_end ? nullptr : plane_at_offset(at + 2);
            if (!tail || !tail->tail()) *entry = PlaneEntry{};
        }
    }
}

void copy_to_video(long long count, long long offset, const std::uint8_t* source,
                   bool with_plane = true) {
    auto& memory = video().memory;
    for (long long i = 0; i < count * 2; ++i) {
        const long long at = offset + i;
        if (at >= 0 && at < VIDEO_MEMORY_BYTES) memory[at] = source[i];
    }
    auto kept = saved->cells.lower_bound(source);
    for (long long cell = 0; cell < count; ++cell) {
        PlaneEntry* entry = plane_at_offset(offset + cell * 2);
        if (!entry) continue;
        const std::uint8_t* from = source + cell * 2;
        while (kept != saved->cells.end() && kept->first < from)
            ++kept;
        const bool same = with_plane && kept != saved->cells.end() && kept->first == from &&
                          kept->second.character == from[0] && kept->second.attribute == from[1];
        *entry = same ? kept->second.plane : PlaneEntry{};
    }
    // The cells just outside may be the other halves of those at the edges.
    mend_wide_pairs(count + 2, offset - 2);
    video_changed();
}

void copy_from_video(long long count, long long offset, std::uint8_t* destination,
                     bool with_plane = true) {
    const auto& memory = video().memory;
    for (long long i = 0; i < count * 2; ++i) {
        const long long at = offset + i;
        if (at >= 0 && at < VIDEO_MEMORY_BYTES) {
            destination[i] = memory[at];
        } else {
            destination[i] = (i % 2 == 0) ? BLANK_CHARACTER : DEFAULT_ATTRIBUTE;
        }
    }
    auto& cells = saved->cells;
    if (!cells.empty()) {
        cells.erase(cells.lower_bound(destination), cells.lower_bound(destination + count * 2));
    }
    for (long long cell = 0; with_plane && cell < count; ++cell) {
        const PlaneEntry* entry = plane_at_offset(offset + cell * 2);
        if (!entry || entry->empty()) continue;
        const std::uint8_t* to = destination + cell * 2;
        cells[to] = {*entry, to[0], to[1]};
    }
}

template <typename Copy, typename Buffer>
int copy_region(int top, int left, int bottom, int right, Buffer buffer, Copy copy) {
    int mode = 0, columns = 0, page = 0;
    get_video_mode(mode, columns, page);
    if (!region_mode(mode)) return -1;
    const long long width = static_cast<long long>(right) - left + 1;
    if (width <= 0 || bottom < top) return 0;
    if (width == columns) {
        copy(width * (static_cast<long long>(bottom) - top + 1), region_row_offset(page, top, left),
             buffer, true);
        return 0;
    }
    for (int row = top; row <= bottom; ++row) {
        copy(width, region_row_offset(page, row, left), buffer, true);
        buffer += width * 2;
    }
    return 0;
}

}  // namespace

// Raw copies for files of video memory: the cells alone, as the PC had them.
void put_cells(int count, int offset, const std::uint8_t* source) {
    if (count > 0) copy_to_video(count, offset, source, false);
}

void get_cells(int count, int offset, std::uint8_t* destination) {
    if (count > 0) copy_from_video(count, offset, destination, false);
}

int save_region(int top, int left, int bottom, int right, ScreenBuffer buffer) {
    return copy_region(top, left, bottom, right, buffer, copy_from_video);
}

int restore_region(int top, int left, int bottom, int right, const std::uint8_t* buffer) {
    return copy_region(top, left, bottom, right, buffer, copy_to_video);
}

int recolour_rect(int top, int left, int bottom, int right, int foreground, int background) {
    const int height = bottom - top + 1;
    const int width = right - left + 1;
    // The checks come before the first write, so a refused rectangle changes no cell. A bottom one
    // less than top gives height 0 and is refused.
    if (left < 0 || left > SCREEN_LAST_COLUMN || top < 0 || top > SCREEN_LAST_ROW || height < 1 ||
        height > SCREEN_ROWS || width < 1 || width > SCREEN_COLUMNS) {
        return -1;
    }
    const std::uint8_t attribute = compose_attribute(foreground, background);
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            if (std::uint8_t* cell = page_cell(linear_cell(row, column))) cell[1] = attribute;
        }
    }
    video_changed();
    return 0;
}

void copy_saved_cells(ScreenBuffer to, const std::uint8_t* from, std::size_t bytes) {
    std::memmove(to, from, bytes);
    auto& cells = saved->cells;
    if (cells.empty() || to == from) return;
    std::vector<std::pair<const std::uint8_t*, SavedPlane::Cell>> moved;
    for (auto at = cells.lower_bound(from); at != cells.end() && at->first < from + bytes; ++at)
        moved.emplace_back(to + (at->first - from), at->second);
    cells.erase(cells.lower_bound(to), cells.lower_bound(to + bytes));
    for (const auto& [address, cell] : moved)
        cells[address] = cell;
}

int save_whole_screen(ScreenBuffer buffer) {
    return save_region(0, 0, SCREEN_LAST_ROW, SCREEN_LAST_COLUMN, buffer);
}

int restore_whole_screen(const std::uint8_t* buffer) {
    return restore_region(0, 0, SCREEN_LAST_ROW, SCREEN_LAST_COLUMN, buffer);
}
