/*
 * Keeps one video state for the whole program, handed out by reference, and forwards change and
 * flush notices to the back end.
 */
#include "platform/video_memory.h"

#include "platform/backend.h"

namespace {

void blank_pages(VideoState& state) {
    for (int i = 0; i < VIDEO_MEMORY_BYTES; i += 2) {
        state.memory[i] = BLANK_CHARACTER;
        state.memory[i + 1] = DEFAULT_ATTRIBUTE;
    }
}

}  // namespace

VideoState& video() {
    // Filled on first call, so no caller sees pages that are not yet blank.
    static VideoState state = [] {
        VideoState blank;
        blank_pages(blank);
        return blank;
    }();
    return state;
}

void video_reset() {
    VideoState& state = video();
    blank_pages(state);
    state.cursor_row = 0;
    state.cursor_column = 0;
    state.cursor_start = 6;
    state.cursor_end = 7;
    state.active_page = 0;
    state.bright_backgrounds = false;
    state.border = 0;
}

bool cursor_visible(const VideoState& state) {
    // A start below the end is required too: start 7 with end 6 hides the cursor.
    return (state.cursor_start & CURSOR_HIDE_BIT) == 0 && state.cursor_start <= state.cursor_end;
}

void video_changed() {
    backend().changed();
}

void video_flush() {
    backend().flush();
}
