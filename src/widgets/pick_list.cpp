/*
 * Runs a list box as a closed loop: pick_list builds its tables, lays out and saves the screen
 * area, draws, then hands each key to list_act_on until an Outcome holds a value, and puts the
 * screen back. One PickList carries the state through all the helpers. Marks live in the caller's
 * items, so they change as keys are pressed and stay changed after ESC. Highlight moves go through
 * list_move_highlight, which keeps item, row and page in step.
 */
#include "widgets/pick_list.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "errors/termination.h"
#include "platform/base/ascii.h"
#include "platform/base/module_state.h"
#include "platform/base/screen_chars.h"
#include "platform/host/heap.h"
#include "records/operation_params.h"
#include "records/wizard_state.h"
#include "screen/cursor.h"
#include "screen/frames.h"
#include "screen/keyboard_speaker.h"
#include "screen/screen_control.h"
#include "screen/text_output.h"
#include "screen/video_copy.h"
#include "ui/hot_letters.h"

int pick_list_depth = 0;

namespace {

// A depth of 0 is exactly the state that pick_list_reset sets.
bool pick_list_fresh() {
    return pick_list_depth == 0;
}
ModuleRecords records("widgets/pick_list", "records pick_list_depth", pick_list_reset,
                      pick_list_fresh);

constexpr int FIXED_WIDTH = 75;
constexpr int CHECK_MARK = 0xFB;
constexpr int CHECK_LEFT_COLUMNS = 3;
constexpr int CHECK_RIGHT_COLUMNS = 2;
constexpr const char* QUIT_TEXT = "Quit";
// No result yet: read the next key. Any int is a result, a sum of odd presets too.
using Outcome = std::optional<int>;
constexpr Outcome KEEP_OPEN = std::nullopt;

// Between keys, current equals first_visible + row, row lies in 0 to rows - 1, and first_visible
// in 0 to count - rows, so each row on show has an item. The letters and both screen buffers
// belong to pick_list, which outlives this struct's use.
struct PickList {
    PickListSpec spec;
    bool scrolls;
    int rows;
    int* letters;
    bool hot_letters;
    int width;                     // of the item area
    int top, left, bottom, right;  // the box, frame and title included
    int first_row, first_column, last_column;
    ScreenBuffer saved_box;
    ScreenBuffer help_row;
    bool help_shown;
    int current;        // item index
    int row;            // of the highlight, 0 = first item row
    int first_visible;  // item index
};

// Capitalises in place; 0 when the text is all blanks.
int capitalise_first_letter(char* text) {
    // Also stops at the terminator, so an all-blank text is left as it was. "  open" becomes "
    // Open" and gives 'O'.
    while (*text == ' ')
        ++text;
    *text = static_cast<char>(ascii_upper(static_cast<unsigned char>(*text)));
    return static_cast<unsigned char>(*text);
}

bool has_title(const PickListSpec& spec) {
    return spec.title && spec.title[0] != '\0';
}

const PickItem& item_of(const PickList& p, int item) {
    return p.spec.items[item];
}
bool is_marked(const PickList& p, int item) {
    return item_of(p, item).selected != 0;
}
int list_last_row(const PickList& p) {
    return p.rows - 1;
}
int list_last_item(const PickList& p) {
    return p.spec.count - 1;
}

// Texts never pass the item area, nor the check mark on the right: the
// fixed width can be narrower than a caller's text.
void write_text(const PickList& p, int item, int screen_row, int column, int room, int fg, int bg) {
    set_cursor(screen_row, column);
    put_string_max(item_of(p, item).text, fg, bg, room);
}

void write_check_mark(const PickList& p, int item, int screen_row, int column) {
    const PickListSpec& s = p.spec;
    set_cursor(screen_row, column);
    if (is_marked(p, item)) {
        put_cell(CHECK_MARK, s.mark_foreground, s.background);
    } else {
        put_cell(' ', s.foreground, s.background);
    }
}

// Draws in the unhighlighted colours, so drawing the current item must be followed by
// list_highlight. With the left mark the text starts three columns in and loses three columns of
// room; with the right mark it gives up only the last column.
void draw_item(const PickList& p, int item, int row) {
    const PickListSpec& s = p.spec;
    const int screen_row = p.first_row + row;
    switch (s.mark_style) {
        case PICK_CHECK_MARK_LEFT:
            write_text(p, item, screen_row, p.first_column + CHECK_LEFT_COLUMNS,
                       p.width - CHECK_LEFT_COLUMNS, s.foreground, s.background);
            write_check_mark(p, item, screen_row, p.first_column + 1);
            break;
        case PICK_CHECK_MARK_RIGHT:
            write_text(p, item, screen_row, p.first_column, p.width - 1, s.foreground,
                       s.background);
            write_check_mark(p, item, screen_row, p.last_column);
            break;
        default:
            if (is_marked(p, item)) {
                write_text(p, item, screen_row, p.first_column, p.width, s.mark_foreground,
                           s.mark_style);
            } else {
                write_text(p, item, screen_row, p.first_column, p.width, s.foreground,
                           s.background);
            }
            break;
    }
    // Tested after drawing, so both toggling such an item and paging to one already marked end the
    // program here.
    if (!run_state.in_pick_list && s.mark_style == PICK_CHECK_MARK_LEFT && is_marked(p, item) &&
        std::strstr(item_of(p, item).text, QUIT_TEXT)) {
        terminate_program(TERMINATE_QUIETLY);
    }
}

void recolour_row(const PickList& p, int row, int fg, int bg) {
    const int screen_row = p.first_row + row;
    recolour_rect(screen_row, p.first_column, screen_row, p.last_column, fg, bg);
}

// The bar is the row's own colours swapped: the mark pair for a marked item shown by background,
// otherwise the plain pair, which also covers a check mark.
void list_highlight(const PickList& p) {
    const PickListSpec& s = p.spec;
    if (s.mark_style >= 0 && is_marked(p, p.current)) {
        recolour_row(p, p.row, s.mark_style, s.mark_foreground);
    } else {
        recolour_row(p, p.row, s.background, s.foreground);
    }
}

// Recolouring alone would leave a marked item in plain colours, so it is drawn again to get its
// mark colours back.
void list_unhighlight(const PickList& p) {
    recolour_row(p, p.row, p.spec.foreground, p.spec.background);
    draw_item(p, p.current, p.row);
}

// help_shown records whether the help line really went up, so that list_hide_help puts back
// help_row only when it was filled.
void list_show_help(PickList& p) {
    p.help_shown = p.spec.help && help_line_show(p.spec.help[p.current], p.help_row) != 0;
}

void list_hide_help(PickList& p) {
    if (p.help_shown) help_line_hide(p.spec.help[p.current], p.help_row);
    p.help_shown = false;
}

void list_scroll_items(const PickList& p, int lines, int down) {
    scroll_window(lines, p.spec.foreground, p.spec.background, p.first_row, p.first_column,
                  p.first_row + list_last_row(p), p.last_column, down);
}

// Scrolling by 0 lines clears the area; otherwise the ends of longer texts from the previous page
// could stay beside shorter ones.
void draw_page(const PickList& p) {
    list_scroll_items(p, 0, 0);
    for (int row = 0; row < p.rows; ++row)
        draw_item(p, p.first_visible + row, row);
}

// How the item area changes when the highlight moves.
enum class Redraw { NONE, SCROLL_UP, SCROLL_DOWN, PAGE };

// The one way the highlight moves: help and highlight go first, come back last.
void list_move_highlight(PickList& p, int item, int row, int first_visible, Redraw redraw) {
    list_hide_help(p);
    if (redraw != Redraw::PAGE) list_unhighlight(p);
    p.current = item;
    p.row = row;
    p.first_visible = first_visible;
    switch (redraw) {
        case Redraw::NONE:
            break;
        case Redraw::SCROLL_UP:
            list_scroll_items(p, 1, 0);
            draw_item(p, item, row);
            break;
        case Redraw::SCROLL_DOWN:
            list_scroll_items(p, 1, 1);
            draw_item(p, item, row);
            break;
        case Redraw::PAGE:
            draw_page(p);
            break;
    }
    list_highlight(p);
    list_show_help(p);
}

void list_go_first(PickList& p) {
    list_move_highlight(p, 0, 0, 0, Redraw::PAGE);
}
void list_go_last(PickList& p) {
    list_move_highlight(p, list_last_item(p), list_last_row(p), p.spec.count - p.rows,
                        Redraw::PAGE);
}

// Gives the same 0 as accepting with nothing marked; only the counter tells the two apart.
Outcome list_key_escape(PickList&) {
    ++wizard.esc_pressed;
    return 0;
}

Outcome list_key_quit(PickList&) {
    terminate_program(TERMINATE_QUIETLY);
}

Outcome list_key_up(PickList& p) {
    if (p.row > 0) {
        list_move_highlight(p, p.current - 1, p.row - 1, p.first_visible, Redraw::NONE);
    } else if (p.scrolls && p.current > 0) {
        list_move_highlight(p, p.current - 1, 0, p.first_visible - 1, Redraw::SCROLL_DOWN);
    } else {
        // Up from the first item wraps within the page on show, not to the end of the list: with
        // 20 items in 5 rows, item 0 goes to item 4.
        list_move_highlight(p, p.rows - 1, list_last_row(p), 0, Redraw::NONE);
    }
    return KEEP_OPEN;
}

Outcome list_key_down(PickList& p) {
    if (p.row < list_last_row(p)) {
        list_move_highlight(p, p.current + 1, p.row + 1, p.first_visible, Redraw::NONE);
    } else if (p.scrolls && p.current < list_last_item(p)) {
        list_move_highlight(p, p.current + 1, p.row, p.first_visible + 1, Redraw::SCROLL_UP);
    } else {
        // The mirror of the wrap in list_key_up: from item 19 of 20 in 5 rows, Down goes to item
        // 15 at the top of the same last page, so nothing needs redrawing.
        const int first = p.spec.count - p.rows;
        list_move_highlight(p, first, 0, first, Redraw::NONE);
    }
    return KEEP_OPEN;
}

Outcome list_key_page_up(PickList& p) {
    if (p.current == 0) return KEEP_OPEN;
    // From 2 * rows on, first_visible is above rows and a whole page can be taken off. With 5
    // rows, item 12 in row 2 goes to item 7 with the page starting at 5, while item 9 goes to the
    // first item.
    if (p.current < 2 * p.rows) {
        list_go_first(p);
    } else {
        list_move_highlight(p, p.current - p.rows, p.row, p.first_visible - p.rows, Redraw::PAGE);
    }
    return KEEP_OPEN;
}

Outcome list_key_page_down(PickList& p) {
    if (p.current == list_last_item(p)) return KEEP_OPEN;
    // Keeps the last page full: with 20 items in 5 rows, item 10 may move on to 15, but from item
    // 11 the sum 16 passes 15 and the list goes to its end.
    if (p.current + p.rows > p.spec.count - p.rows) {
        list_go_last(p);
    } else {
        list_move_highlight(p, p.current + p.rows, p.row, p.first_visible + p.rows, Redraw::PAGE);
    }
    return KEEP_OPEN;
}

Outcome list_key_home(PickList& p) {
    list_go_first(p);
    return KEEP_OPEN;
}

Outcome list_key_end(PickList& p) {
    list_go_last(p);
    return KEEP_OPEN;
}

Outcome list_key_accept(PickList& p) {
    int marked = 0;
    // Adds the flags themselves, so an item preset to 3 counts as 3 until it is toggled.
    for (int i = 0; i < p.spec.count; ++i)
        marked += item_of(p, i).selected;
    return marked;
}

void toggle(PickList& p, int item) {
    PickItem& it = p.spec.items[item];
    // Any nonzero preset goes to 0 first and comes back as 1.
    it.selected = it.selected == 0 ? 1 : 0;
}

Outcome list_key_enter(PickList& p) {
    toggle(p, p.current);
    draw_item(p, p.current, p.row);
    list_highlight(p);
    return KEEP_OPEN;
}

// An item on the current page is toggled without moving the highlight. One off the page becomes
// current: below, it lands on the last row (item 12 in 5 rows starts the page at 8); above, on the
// first row.
Outcome hot_letter(PickList& p, KeyCode key) {
    const int letter = ascii_upper(key);
    // Hot letters are on only while the letters are distinct: one item at most.
    const int* found = std::find(p.letters, p.letters + p.spec.count, letter);
    if (found == p.letters + p.spec.count) {
        beep();
        return KEEP_OPEN;
    }
    const int item = static_cast<int>(found - p.letters);
    toggle(p, item);
    const int row = item - p.first_visible;
    if (item == p.current) {
        draw_item(p, item, row);
        list_highlight(p);
    } else if (row >= 0 && row < p.rows) {
        recolour_row(p, row, p.spec.foreground, p.spec.background);
        draw_item(p, item, row);
    } else if (item > p.current) {
        list_move_highlight(p, item, list_last_row(p), item - p.rows + 1, Redraw::PAGE);
    } else {
        list_move_highlight(p, item, 0, item, Redraw::PAGE);
    }
    return KEEP_OPEN;
}

// Which keys are live depends on the list; the table's order is the order
// in which a key is tested.
enum class When { ALWAYS, QUIT_KEY_ON, LIST_SCROLLS };

struct KeyAction {
    KeyCode key;
    When when;
    Outcome (*act)(PickList&);
};

constexpr KeyAction KEY_ACTIONS[] = {
    {KEY_ESC, When::ALWAYS, list_key_escape},
    {'q', When::QUIT_KEY_ON, list_key_quit},
    {'Q', When::QUIT_KEY_ON, list_key_quit},
    {KEY_SPACE, When::ALWAYS, list_key_down},
    {KEY_UP, When::ALWAYS, list_key_up},
    {KEY_DOWN, When::ALWAYS, list_key_down},
    {KEY_PGUP, When::LIST_SCROLLS, list_key_page_up},
    {KEY_PGDN, When::LIST_SCROLLS, list_key_page_down},
    {KEY_HOME, When::ALWAYS, list_key_home},
    {KEY_END, When::ALWAYS, list_key_end},
};

bool is_live(const PickList& p, When when) {
    switch (when) {
        case When::ALWAYS:
            return true;
        case When::QUIT_KEY_ON:
            return !run_state.in_pick_list;
        case When::LIST_SCROLLS:
            return p.scrolls;
    }
    return false;
}

// A key whose action is not live is not swallowed: it goes on to the accept key, Enter and the hot
// letters, and beeps if none takes it. Live table keys win over the accept key, and the accept key
// wins over Enter.
Outcome list_act_on(PickList& p, KeyCode key) {
    for (const KeyAction& action : KEY_ACTIONS) {
        if (action.key == key && is_live(p, action.when)) return action.act(p);
    }
    if (key == p.spec.accept_key) return list_key_accept(p);
    if (key == KEY_ENTER) return list_key_enter(p);
    if (p.hot_letters) return hot_letter(p, key);
    beep();
    return KEEP_OPEN;
}

// Fixes the box before anything is saved or drawn. With a longest text of 10 and the left mark,
// width is 13; framed at column 5, the items span columns 6 to 18 and the box ends at 19. A frame
// carries the title on its own line, but without a frame a title adds a row above or below the
// items.
void lay_out(PickList& p, int longest) {
    const PickListSpec& s = p.spec;
    int width = run_state.in_pick_list ? FIXED_WIDTH - run_state.listing_mode : longest;
    if (s.mark_style == PICK_CHECK_MARK_LEFT) width += CHECK_LEFT_COLUMNS;
    if (s.mark_style == PICK_CHECK_MARK_RIGHT) width += CHECK_RIGHT_COLUMNS;
    if (has_title(s)) width = std::max(width, static_cast<int>(std::strlen(s.title)));
    // Empty texts still get a row to highlight.
    p.width = std::max(width, 1);
    width = p.width;

    p.top = s.top;
    p.left = s.left;
    if (s.frame_style != 0) {
        p.bottom = s.top + p.rows + 1;
        p.right = s.left + width + 1;
        p.first_row = s.top + 1;
        p.first_column = s.left + 1;
    } else {
        const bool title_above = has_title(s) && s.title_position == 0;
        p.bottom = s.top + p.rows - 1 + (has_title(s) ? 1 : 0);
        p.right = s.left + width - 1;
        p.first_row = title_above ? s.top + 1 : s.top;
        p.first_column = s.left;
    }
    p.last_column = p.first_column + width - 1;
}

void draw_box(const PickList& p) {
    const PickListSpec& s = p.spec;
    scroll_window(0, s.foreground, s.background, p.top, p.left, p.bottom, p.right, 0);
    if (s.frame_style != 0) {
        draw_frame(p.top, p.left, p.bottom, p.right, s.foreground, s.background, s.frame_style);
    }
    if (has_title(s)) {
        // The box is at least as wide as the title, so the offset is never negative: a title of 7
        // in a box of 20 starts 6 columns in.
        const int box_width = p.right - p.left + 1;
        const int row = s.title_position == 0 ? p.top : p.bottom;
        put_string_at(row, p.left + (box_width - static_cast<int>(std::strlen(s.title))) / 2,
                      s.foreground, s.background, s.title);
    }
}

}  // namespace

void pick_list_reset() {
    pick_list_depth = 0;
}

int pick_list(PickListSpec spec) {
    // No items leave nothing to show.
    if (spec.count < 1) return PICK_LIST_NO_TABLES;
    const std::size_t table_bytes = static_cast<std::size_t>(spec.count) * sizeof(int);
    HeapBlock<int> lengths(static_cast<int*>(heap_alloc(table_bytes)));
    if (!lengths) return PICK_LIST_NO_TABLES;
    HeapBlock<int> letters(static_cast<int*>(heap_alloc(table_bytes)));
    if (!letters) return PICK_LIST_NO_TABLES;

    PickList p{};
    p.spec = spec;
    // No rows at all would leave the highlight on the frame.
    p.rows = std::max(spec.rows, 1);
    // Rows never exceed the items: 10 rows for 4 items become 4 without scrolling, while 5 rows
    // for 20 items scroll.
    p.scrolls = p.rows < spec.count;
    if (!p.scrolls) p.rows = spec.count;

    int longest = 0;
    for (int i = 0; i < spec.count; ++i) {
        lengths.get()[i] = screen_columns(spec.items[i].text);
        letters.get()[i] = capitalise_first_letter(spec.items[i].text);
        longest = std::max(longest, lengths.get()[i]);
    }
    p.letters = letters.get();
    // The accept key is tested before the hot letters, so an item starting with it could not be
    // toggled by letter; the letters are then turned off for the whole list.
    p.hot_letters =
        menu_hot_letters_unique(p.letters, spec.count) &&
        std::find(p.letters, p.letters + spec.count, spec.accept_key) == p.letters + spec.count;
    lay_out(p, longest);

    // Both buffers are obtained before the cursor, the screen or the depth is touched, so a failed
    // return has nothing to undo but the heap blocks, which free themselves.
    HeapBlock<std::uint8_t> saved_box(static_cast<ScreenBuffer>(
        heap_alloc(screen_buffer_bytes(p.top, p.left, p.bottom, p.right))));
    if (!saved_box) return PICK_LIST_NO_SAVE_AREA;
    HeapBlock<std::uint8_t> help_row(static_cast<ScreenBuffer>(heap_alloc(ROW_BUFFER_BYTES)));
    if (!help_row) return PICK_LIST_NO_SAVE_AREA;
    p.saved_box = saved_box.get();
    p.help_row = help_row.get();

    int cursor_row = 0, cursor_column = 0;
    get_cursor(cursor_row, cursor_column);
    set_cursor_shape(1, 0, 0);

    // The save must come before draw_box, since it holds what restore_region puts back at the end.
    save_region(p.top, p.left, p.bottom, p.right, p.saved_box);
    draw_box(p);
    draw_page(p);
    list_highlight(p);
    list_show_help(p);
    ++pick_list_depth;
    if (spec.only_keys_seen) typed_ahead_discard();

    Outcome result = KEEP_OPEN;
    // Tests whether there is a result, not its value: a result of 0 ends the loop too.
    while (!result)
        result = list_act_on(p, read_key(0));

    // Undone in reverse order: the help line went up after the box was saved, so its row is put
    // back before the box area.
    list_hide_help(p);
    restore_region(p.top, p.left, p.bottom, p.right, p.saved_box);
    if (--pick_list_depth == 0) cursor_on();
    set_cursor(cursor_row, cursor_column);
    return *result;
}
