#include "menus/pulldown.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/host/heap.h"
#include "screen/frames.h"
#include "screen/keyboard_speaker.h"
#include "screen/screen_control.h"
#include "screen/text_output.h"
#include "screen/video_copy.h"
#include "ui/hot_letters.h"

namespace {

constexpr int LAST_BOX_COLUMN = 79;
// Must differ from every real result: item indexes are 0 or more and the PULLDOWN_ codes are -1 to
// -3.
constexpr int KEEP_OPEN = -100;  // no result yet: read the next key

// How the item area changes when the highlight moves.
enum class Redraw { NONE, SCROLL_UP, SCROLL_DOWN, PAGE };

struct Pulldown {
    const char* const* items;
    int item_count;
    int visible;
    int fg, bg;
    const HelpLine* help_lines;
    int top, left, bottom, right;  // the box, frame included
    int width;                     // the longest item
    int first_item_row;
    int item_column;
    int* hot_letters;
    bool hot_letters_in_force;
    ScreenBuffer saved_box;
    ScreenBuffer help_row;
    bool help_shown;
    // Change it together with row: current - row has to stay within 0..item_count - visible, or a
    // page would read past the items.
    int current;  // item index
    int row;      // of the highlight, 0 = first item row
};

void highlight(const Pulldown& p, bool on) {
    const int row = p.first_item_row + p.row;
    // Spans the longest item's width, so the highlight is equally wide on short items.
    recolour_rect(row, p.item_column, row, p.item_column + p.width - 1, on ? p.bg : p.fg,
                  on ? p.fg : p.bg);
}

void show_help(Pulldown& p) {
    p.help_shown = p.help_lines && help_line_show(p.help_lines[p.current], p.help_row) != 0;
}

void hide_help(Pulldown& p) {
    if (p.help_shown) help_line_hide(p.help_lines[p.current], p.help_row);
    p.help_shown = false;
}

void write_item(const Pulldown& p, int item, int row) {
    put_string_at(p.first_item_row + row, p.item_column, p.fg, p.bg, p.items[item]);
}

void scroll_items(const Pulldown& p, int lines, int down) {
    // The area is the inside of the box without its frame, so scrolling leaves the border alone.
    scroll_window(lines, p.fg, p.bg, p.first_item_row, p.item_column,
                  p.first_item_row + p.visible - 1, p.item_column + p.width - 1, down);
}

void write_page(const Pulldown& p, int first) {
    // Cleared first because write_item covers just the length of its own text; the tail of a
    // longer item would otherwise stay behind a shorter one.
    scroll_items(p, 0, 0);
    for (int row = 0; row < p.visible; ++row)
        write_item(p, first + row, row);
}

// The one way the highlight moves: help and highlight go first, come back last.
void move_highlight(Pulldown& p, int item, int row, Redraw redraw) {
    // Both calls work from the old position, hide_help by current and highlight by row, so they
    // precede the assignments. The highlight must also be off before a scroll, or its colours
    // would travel with the old row.
    hide_help(p);
    highlight(p, false);
    p.current = item;
    p.row = row;
    switch (redraw) {
        case Redraw::NONE:
            break;
        case Redraw::SCROLL_UP:
            scroll_items(p, 1, 0);
            // The scroll frees one row at the edge, the last when scrolling up and the first when
            // scrolling down; row names that edge, so one item is written instead of the whole
            // page.
            write_item(p, item, row);
            break;
        case Redraw::SCROLL_DOWN:
            scroll_items(p, 1, 1);
            write_item(p, item, row);
            break;
        case Redraw::PAGE:
            write_page(p, item - row);
            break;
    }
    highlight(p, true);
    show_help(p);
}

int last_row(const Pulldown& p) {
    return p.visible - 1;
}
int last_item(const Pulldown& p) {
    return p.item_count - 1;
}

void go_first(Pulldown& p) {
    move_highlight(p, 0, 0, Redraw::PAGE);
}
void go_last(Pulldown& p) {
    // The top item becomes item_count - visible, which leaves the last page full.
    move_highlight(p, last_item(p), last_row(p), Redraw::PAGE);
}

// Up moves within the rows while it can, then scrolls, then wraps. With 10 items and 4 rows, Up on
// item 3 in the top row scrolls item 2 in; Up on item 0 jumps to item 3 in the bottom row, not to
// item 9.
int key_up(Pulldown& p) {
    if (p.row > 0) {
        move_highlight(p, p.current - 1, p.row - 1, Redraw::NONE);
    } else if (p.current > 0) {
        move_highlight(p, p.current - 1, 0, Redraw::SCROLL_DOWN);
    } else {
        // The wrap stays in the rows on show: no redraw.
        move_highlight(p, p.visible - 1, last_row(p), Redraw::NONE);
    }
    return KEEP_OPEN;
}

int key_down(Pulldown& p) {
    if (p.row < last_row(p)) {
        move_highlight(p, p.current + 1, p.row + 1, Redraw::NONE);
    } else if (p.current < last_item(p)) {
        move_highlight(p, p.current + 1, p.row, Redraw::SCROLL_UP);
    } else {
        // The mirror of the wrap in key_up: on the last item the top row already shows item_count
        // - visible, for instance 6 of 10 with 4 rows, so the highlight just jumps there.
        move_highlight(p, p.item_count - p.visible, 0, Redraw::NONE);
    }
    return KEEP_OPEN;
}

int key_page_up(Pulldown& p) {
    if (p.current == 0) return KEEP_OPEN;
    // With 4 rows, item 7 goes to the start, while item 8 goes to item 4 in the same row. As row
    // is at most visible - 1, the new top item cannot fall below 0.
    if (p.current < 2 * p.visible) {
        go_first(p);
    } else {
        move_highlight(p, p.current - p.visible, p.row, Redraw::PAGE);
    }
    return KEEP_OPEN;
}

int key_page_down(Pulldown& p) {
    if (p.current == last_item(p)) return KEEP_OPEN;
    // With 10 items and 4 rows, item 2 moves to 6 in the same row, but item 3 would reach 7, past
    // 10 - 4 = 6, and goes to the last item instead. This keeps the page from running beyond the
    // list.
    if (p.current + p.visible > p.item_count - p.visible) {
        go_last(p);
    } else {
        move_highlight(p, p.current + p.visible, p.row, Redraw::PAGE);
    }
    return KEEP_OPEN;
}

int key_home(Pulldown& p) {
    go_first(p);
    return KEEP_OPEN;
}
int key_end(Pulldown& p) {
    go_last(p);
    return KEEP_OPEN;
}
int key_left(Pulldown&) {
    return PULLDOWN_LEFT;
}
int key_right(Pulldown&) {
    return PULLDOWN_RIGHT;
}
int key_escape(Pulldown&) {
    return PULLDOWN_CANCEL;
}
int key_enter(Pulldown& p) {
    return p.current;
}

struct KeyAction {
    KeyCode key;
    int (*act)(Pulldown&);
};

constexpr KeyAction KEY_ACTIONS[] = {
    {KEY_UP, key_up},        {KEY_DOWN, key_down},      {KEY_SPACE, key_down},
    {KEY_PGUP, key_page_up}, {KEY_PGDN, key_page_down}, {KEY_HOME, key_home},
    {KEY_END, key_end},      {KEY_LEFT, key_left},      {KEY_RIGHT, key_right},
    {KEY_ESC, key_escape},   {KEY_ENTER, key_enter},
};

int act_on(Pulldown& p, KeyCode key) {
    for (const KeyAction& action : KEY_ACTIONS) {
        if (action.key == key) return action.act(p);
    }
    const int found =
        p.hot_letters_in_force ? menu_hot_letter_find(p.hot_letters, p.item_count, key) : -1;
    // A hot letter chooses at once, without moving the highlight, and also finds items scrolled
    // out of view.
    if (found >= 0) return found;
    beep();
    return KEEP_OPEN;
}

}  // namespace

int run_pulldown(int top, int left, const char* const* items, int item_count, int visible_count,
                 int item_fg, int item_bg, int frame_style, const HelpLine* help_lines) {
    if (item_count < 1) return PULLDOWN_CANCEL;
    // Two per-item arrays in one block: lengths, then hot letters.
    HeapBlock<int> item_facts(
        static_cast<int*>(heap_alloc(2 * static_cast<std::size_t>(item_count) * sizeof(int))));
    if (!item_facts) return PULLDOWN_CANCEL;
    std::memset(item_facts.get(), 0, 2 * static_cast<std::size_t>(item_count) * sizeof(int));
    int* lengths = item_facts.get();
    int* hot_letters = lengths + item_count;

    int width = 0;
    for (int i = 0; i < item_count; ++i) {
        lengths[i] = static_cast<int>(std::strlen(items[i]));
        hot_letters[i] = menu_hot_letter(items[i]);
        width = std::max(width, lengths[i]);
    }

    Pulldown p{};
    p.items = items;
    p.item_count = item_count;
    // More rows than items would show texts that do not exist.
    p.visible = std::clamp(visible_count, 1, item_count);
    p.fg = item_fg;
    p.bg = item_bg;
    p.help_lines = help_lines;
    p.width = width;
    p.top = top;
    // Keeps the right frame within column 79: width 20 at left 70 would end at 91, so left becomes
    // 79 - 1 - 20 = 58 and right 79. Text too wide for that starts at column 0.
    p.left = left + width > LAST_BOX_COLUMN - 2 ? std::max(0, LAST_BOX_COLUMN - 1 - width) : left;
    p.bottom = top + p.visible + 1;
    p.right = p.left + width + 1;
    p.first_item_row = top + 1;
    p.item_column = p.left + 1;
    p.hot_letters = hot_letters;
    p.hot_letters_in_force = menu_hot_letters_unique(hot_letters, item_count);

    HeapBlock<std::uint8_t> saved_box(static_cast<ScreenBuffer>(
        heap_alloc(screen_buffer_bytes(p.top, p.left, p.bottom, p.right))));
    // The last allocations come before the first drawing, so a failure here leaves no screen to
    // put back.
    if (!saved_box) return PULLDOWN_CANCEL;
    HeapBlock<std::uint8_t> help_row(static_cast<ScreenBuffer>(heap_alloc(ROW_BUFFER_BYTES)));
    if (!help_row) return PULLDOWN_CANCEL;
    p.saved_box = saved_box.get();
    p.help_row = help_row.get();

    save_region(p.top, p.left, p.bottom, p.right, p.saved_box);
    scroll_window(0, p.fg, p.bg, p.top, p.left, p.bottom, p.right, 0);
    draw_frame(p.top, p.left, p.bottom, p.right, p.fg, p.bg, frame_style);
    write_page(p, 0);
    highlight(p, true);
    show_help(p);

    int result = KEEP_OPEN;
    while (result == KEEP_OPEN)
        result = act_on(p, read_key(0));

    // Undone in reverse order of drawing: the help line was shown over a screen that already had
    // the box, so it goes first.
    hide_help(p);
    restore_region(p.top, p.left, p.bottom, p.right, p.saved_box);
    return result;
}
