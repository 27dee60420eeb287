#pragma once
// The emulated text video memory: every drawing operation acts on this model,
// and a back end shows page 0 of it.

#include <array>
#include <cstdint>
#include <span>

inline constexpr int SCREEN_LAST_ROW = 24;
inline constexpr int SCREEN_LAST_COLUMN = 79;
inline constexpr int SCREEN_ROWS = SCREEN_LAST_ROW + 1;
inline constexpr int SCREEN_COLUMNS = SCREEN_LAST_COLUMN + 1;
inline constexpr int PAGE_CELLS = SCREEN_ROWS * SCREEN_COLUMNS;
inline constexpr int VIDEO_PAGES = 8;
inline constexpr int VIDEO_PAGE_BYTES = 4096;
inline constexpr int VIDEO_MEMORY_BYTES = VIDEO_PAGES * VIDEO_PAGE_BYTES;

inline constexpr int VIDEO_MODE_COLOUR = 3;  // 80 x 25 colour text
inline constexpr int VIDEO_MODE_MONO = 7;    // 80 x 25 monochrome text

inline constexpr std::uint8_t BLANK_CHARACTER = 0x20;
inline constexpr std::uint8_t DEFAULT_ATTRIBUTE = 0x07;

// Hardware cursor scan lines; this bit in the start line hides it.
inline constexpr int CURSOR_HIDE_BIT = 0x10;

struct VideoState {
    std::array<std::uint8_t, VIDEO_MEMORY_BYTES> memory{};
    int cursor_row = 0;
    int cursor_column = 0;
    int cursor_start = 6;
    int cursor_end = 7;
    int video_mode = VIDEO_MODE_COLOUR;
    int active_page = 0;
    bool bright_backgrounds = false;
    int border = 0;
};

// The plane beside the cells. The cells stay the specified model (CP437
// character and attribute, saved, restored and compared as the PC had them);
// a character the set lacks, shown in a UTF-8 terminal, is a '?' cell whose
// plane entry holds what the terminal shows there: the base character and up
// to two combining marks, or PLANE_TAIL for the right half of a wide one. An
// empty entry is the cell's own glyph, so a screen without such characters is
// exactly the cells. Every writer of a cell's character sets its entry, and the
// copies that save and restore cells carry the entries with them (beside the
// callers' buffers, screen/video_copy.cpp). Texts bring such characters to the
// writers as units inside their CP437 bytes (screen_chars.h), made by the one
// converter of host names (platform/dos/dos_names.h) and by the name fields.
inline constexpr int PLANE_CODES = 3;
inline constexpr char32_t PLANE_TAIL = 0x110000;  // past Unicode: no character

struct PlaneEntry {
    std::array<char32_t, PLANE_CODES> codes{};
    bool empty() const { return codes[0] == 0; }
    bool tail() const { return codes[0] == PLANE_TAIL; }
    friend bool operator==(const PlaneEntry&, const PlaneEntry&) = default;
};

inline constexpr int PLANE_CELLS = VIDEO_PAGES * PAGE_CELLS;
using VideoPlane = std::array<PlaneEntry, PLANE_CELLS>;

// Static storage, not the program's heap: its allocation counts stay as specified.
extern VideoPlane video_plane;

// The entry of a cell of a page by linear position (cell_access.h's), null
// outside the page.
inline PlaneEntry* plane_entry(int page, long long linear) {
    if (linear < 0 || linear >= PAGE_CELLS || page < 0 || page >= VIDEO_PAGES) return nullptr;
    return &video_plane[static_cast<std::size_t>(page * PAGE_CELLS + linear)];
}
// The entry of the cell at a byte offset of video memory.
inline PlaneEntry* plane_at_offset(long long offset) {
    if (offset < 0 || offset >= VIDEO_MEMORY_BYTES) return nullptr;
    return plane_entry(static_cast<int>(offset / VIDEO_PAGE_BYTES), offset % VIDEO_PAGE_BYTES / 2);
}

// Blank pages (spaces, light grey on black), as a freshly set text mode leaves them.
constexpr VideoState blank_video_state() {
    VideoState state;
    for (int i = 0; i < VIDEO_MEMORY_BYTES; i += 2) {
        state.memory[i] = BLANK_CHARACTER;
        state.memory[i + 1] = DEFAULT_ATTRIBUTE;
    }
    return state;
}

// The one program-wide video state, there before any code runs. Every cell
// written goes through video(): it is inline for that.
extern VideoState video_state;
inline VideoState& video() {
    return video_state;
}

// Blank pages (spaces, light grey on black), cursor at the top left, as a
// freshly set text mode leaves them. The video mode is kept.
void video_reset();

// The cursor shows when its hide bit is clear and its start line is not below
// its end line, as on a colour adapter.
bool cursor_visible(const VideoState& state);

// Byte offset of a cell of a page.
constexpr int video_offset(int page, int row, int column) {
    return page * VIDEO_PAGE_BYTES + (row * SCREEN_COLUMNS + column) * 2;
}

// Tells the back end that the model changed: it shows it soon, without waiting
// for a key (a long operation shows its progress).
void video_changed();

// Shows the model now: each frame of an animation is one flush.
void video_flush();

// Rows top..bottom of page 0, between columns left and right, moved up by lines
// (down when negative) with the cells that moved unchanged. A terminal can
// often move rows itself for a few bytes; the cells stay the only truth, so a
// hint that no longer fits what changed costs bytes, never correctness.
struct ScrollHint {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    int lines = 0;
};
inline constexpr int SCROLL_HINT_LIMIT = 8;

// Called by whatever moves the cells, after moving them.
void video_note_scroll(const ScrollHint& hint);
// The hints since the last call, oldest first; none when more came than are
// kept, as a later one may depend on a lost one. The back end's to take.
std::span<const ScrollHint> video_take_scrolls();
