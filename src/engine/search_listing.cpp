/*
 * Turns packed DOS dates and times into text and lists found entries in a window, stopping for a
 * key when a page is full. The stamp must be set before list_search_entry, which joins it and the
 * size to the path and hands the result to list_search_line. That opens the window if need be and
 * keeps its position in run_state.search_line between calls.
 */
#include "engine/search_listing.h"

#include <cinttypes>
#include <cstdio>

#include "engine/operation_window.h"
#include "errors/termination.h"
#include "platform/base/module_state.h"
#include "platform/base/video_memory.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "screen/video_copy.h"
#include "ui/key_input.h"

namespace {

struct SearchListingState {
    EntryStamp current_stamp;
    bool operator==(const SearchListingState&) const = default;
};
ModuleState<SearchListingState> state("engine/search_listing");

constexpr int SEARCH_TEXT_FG = 1, SEARCH_TEXT_BG = 3;
constexpr int SEARCH_FRAME_FG = 1, SEARCH_FRAME_BG = 1;
constexpr const char* SEARCH_TITLE = "[ SEARCH ]";
constexpr int SEARCH_TITLE_FG = 1, SEARCH_TITLE_BG = 15;
constexpr const char* DATE_LINE_FORMAT = " %.2d-%.2d-%.2d %.2d:%.2d %" PRId64;

}  // namespace

EntryStamp entry_stamp_of(std::uint16_t dos_date, std::uint16_t dos_time) {
    EntryStamp stamp;
    // Month is bits 5-8, day bits 0-4 and year bits 9-15 counted from 1980: 0x18C9 gives month 6,
    // day 9, year 12 + 80 = 92. The seconds in the low five bits of the time are dropped.
    stamp.month = (dos_date >> 5) & 0x0F;
    stamp.day = dos_date & 0x1F;
    stamp.year = (dos_date >> 9) + 80;
    stamp.hour = dos_time >> 11;
    stamp.minute = (dos_time >> 5) & 0x3F;
    return stamp;
}

std::string date_line(const EntryStamp& stamp, std::int64_t size) {
    char text[64];
    std::snprintf(text, sizeof text, DATE_LINE_FORMAT, stamp.month, stamp.day, stamp.year,
                  stamp.hour, stamp.minute, size);
    return text;
}

const EntryStamp& current_stamp() {
    return state->current_stamp;
}

void set_current_stamp(const EntryStamp& stamp) {
    state->current_stamp = stamp;
}

void search_listing_reset() {
    state.reset();
}

void search_window_open() {
    if (run_state.op_window_open) return;
    run_state.op_window_open = 1;
    restore_whole_screen(saved_screen.data());
    set_operation_window(window_open(
        RUN_WINDOW_TOP, RUN_WINDOW_LEFT, RUN_WINDOW_ROWS, RUN_WINDOW_COLUMNS, SEARCH_TEXT_FG,
        SEARCH_TEXT_BG, 2, SEARCH_FRAME_FG, SEARCH_FRAME_BG, SEARCH_TITLE, SEARCH_TITLE_FG,
        SEARCH_TITLE_BG, "", SEARCH_FRAME_FG, SEARCH_FRAME_BG));
    if (!operation_window()) terminate_program(TERMINATE_NO_MEMORY);
}

int list_search_entry() {
    // This changes current_path itself, so a second call for the same entry would append a second
    // date line.
    run_state.current_path += date_line(state->current_stamp, run_state.current_size);
    return list_search_line(screen_text(run_state.current_path));
}

int list_search_line(const std::string& line) {
    search_window_open();
    int key = 0;
    const int next = run_state.search_line;
    // A long entry may leave the next line past the last one.
    if (!window_fits_from(next, line)) {
        key = page_pause_key();
        run_window_clear();
        run_state.search_line = 0;
    }
    // Reads search_line again rather than next, because a page pause has just set it back to 0.
    run_window_show(run_state.search_line, line);
    remember_last_line(line);
    run_state.search_line += last_line_lines();
    return key;
}
