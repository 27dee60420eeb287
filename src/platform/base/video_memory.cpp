#include "platform/base/video_memory.h"

#include <algorithm>

#include "platform/base/backend.h"
#include "platform/base/module_state.h"

namespace {

struct ScrollHintState {
    // Past the limit: count is SCROLL_HINT_LIMIT + 1 and the kept ones are void.
    std::array<ScrollHint, SCROLL_HINT_LIMIT> scroll_hints;
    int scroll_hint_count = 0;
    std::array<ScrollHint, SCROLL_HINT_LIMIT> taken_hints;
};
ScrollHintState hints;

}  // namespace

constinit VideoState video_state = blank_video_state();
constinit VideoPlane video_plane{};

namespace {

bool plane_empty() {
    return std::all_of(video_plane.begin(), video_plane.end(),
                       [](const PlaneEntry& entry) { return entry.empty(); });
}

}  // namespace

void video_reset() {
    VideoState& state = video();
    state.memory = blank_video_state().memory;
    // Untouched, the plane's pages cost no memory: they are written only
    // when something was put there.
    if (!plane_empty()) video_plane.fill(PlaneEntry{});
    state.cursor_row = 0;
    state.cursor_column = 0;
    state.cursor_start = 6;
    state.cursor_end = 7;
    state.active_page = 0;
    state.bright_backgrounds = false;
    state.border = 0;
    hints.scroll_hint_count = 0;
}

namespace {

// The mode is the host's, as the display it found: a reset keeps it.
bool video_fresh() {
    const VideoState& state = video_state;
    const VideoState blank = blank_video_state();
    return state.memory == blank.memory && plane_empty() && state.cursor_row == 0 &&
           state.cursor_column == 0 && state.cursor_start == 6 && state.cursor_end == 7 &&
           state.active_page == 0 && !state.bright_backgrounds && state.border == 0 &&
           hints.scroll_hint_count == 0;
}
ModuleRecords records("platform/base/video_memory", "records video_state video_plane hints",
                      video_reset, video_fresh);

}  // namespace

bool cursor_visible(const VideoState& state) {
    return (state.cursor_start & CURSOR_HIDE_BIT) == 0 && state.cursor_start <= state.cursor_end;
}

void video_changed() {
    backend().changed();
}

void video_flush() {
    backend().flush();
}

void video_note_scroll(const ScrollHint& hint) {
    // Keys repeated faster than the screen is shown scroll the same rows one
    // line at a time: as one scroll they stay one cheap move.
    if (hints.scroll_hint_count > 0 && hints.scroll_hint_count <= SCROLL_HINT_LIMIT) {
        ScrollHint& last =
            hints.scroll_hints[static_cast<std::size_t>(hints.scroll_hint_count - 1)];
        if (last.top == hint.top && last.bottom == hint.bottom && last.left == hint.left &&
            last.right == hint.right && (last.lines > 0) == (hint.lines > 0)) {
            last.lines += hint.lines;
            return;
        }
    }
    if (hints.scroll_hint_count < SCROLL_HINT_LIMIT) {
        hints.scroll_hints[static_cast<std::size_t>(hints.scroll_hint_count)] = hint;
        ++hints.scroll_hint_count;
    } else {
        hints.scroll_hint_count = SCROLL_HINT_LIMIT + 1;
    }
}

std::span<const ScrollHint> video_take_scrolls() {
    const int count = hints.scroll_hint_count;
    hints.scroll_hint_count = 0;
    if (count > SCROLL_HINT_LIMIT) return {};
    // A copy: the caller may draw (and scroll) while it walks them.
    std::copy_n(hints.scroll_hints.begin(), count, hints.taken_hints.begin());
    return {hints.taken_hints.data(), static_cast<std::size_t>(count)};
}
