#include "menus/menu_bar.h"

#include <cstring>
#include <memory>

#include "menus/pulldown.h"
#include "platform/base/module_state.h"
#include "platform/host/heap.h"
#include "screen/cursor.h"
#include "screen/frames.h"
#include "screen/keyboard_speaker.h"
#include "screen/screen_control.h"
#include "screen/text_output.h"
#include "screen/video_copy.h"
#include "ui/hot_letters.h"

namespace {

struct MenuBarState {
    MenuHandler menu_bar_escape = nullptr;
    bool operator==(const MenuBarState&) const = default;
};
ModuleState<MenuBarState> state("menus/menu_bar");

constexpr int SCREEN_WIDTH = 80;
constexpr int LAST_COLUMN = SCREEN_WIDTH - 1;
constexpr int FIRST_TITLE_COLUMN = 2;
constexpr int USABLE_WIDTH = 76;

struct MenuBar {
    int top, fg, bg;
    const MenuBarEntry* entries;
    int count;
    const HelpLine* bar_help;
    // The four per-title arrays.
    int* lengths;
    int* hot_letters;
    int* first_columns;
    int* last_columns;
    bool hot_letters_in_force;
    ScreenBuffer help_row;
    bool help_shown;
    int current;
    // Nonzero from a Left or Right inside a pull-down until open_pulldowns ends. move_title then
    // skips the help line, which was hidden before the first pull-down opened.
    int follow_pulldown;  // moving across titles from inside a pull-down
};

int title_row(const MenuBar& bar) {
    return bar.top + 1;
}

// The highlight is the bar's two colours swapped over the title's own columns; the characters
// stay, so it can be switched on and off without writing the text again.
void title_colour(const MenuBar& bar, bool highlighted) {
    const int i = bar.current;
    recolour_rect(title_row(bar), bar.first_columns[i], title_row(bar), bar.last_columns[i],
                  highlighted ? bar.bg : bar.fg, highlighted ? bar.fg : bar.bg);
}

void show_help(MenuBar& bar) {
    // Stays false without help records or when help_line_show returns 0, so hide_help undoes just
    // what was really shown.
    bar.help_shown = bar.bar_help && help_line_show(bar.bar_help[bar.current], bar.help_row) != 0;
}

void hide_help(MenuBar& bar) {
    if (bar.help_shown) help_line_hide(bar.bar_help[bar.current], bar.help_row);
    bar.help_shown = false;
}

// Left and Right, on the bar or passed through from a pull-down; the highlight
// is all that changes on the bar.
void move_title(MenuBar& bar, int step) {
    if (!bar.follow_pulldown) hide_help(bar);
    title_colour(bar, false);
    // Adding count keeps the left operand from going negative: with 5 titles, Left from 0 gives (0
    // - 1 + 5) % 5 = 4, and Right from 4 gives 10 % 5 = 0.
    bar.current = (bar.current + step + bar.count) % bar.count;
    title_colour(bar, true);
}

// Pre: the bar help line is hidden. Left and Right inside a pull-down open the
// neighbour's at once; every other way out ends in the bar-only state.
void open_pulldowns(MenuBar& bar) {
    for (;;) {
        const MenuBarEntry& entry = bar.entries[bar.current];
        // The bar fills rows top to top + 2, so the box starts on the row just below it, under the
        // title's first column.
        const int result = run_pulldown(bar.top + 3, bar.first_columns[bar.current], entry.items,
                                        entry.item_count, entry.visible_count, entry.item_fg,
                                        entry.item_bg, entry.frame_style, entry.help_lines);
        if (result == PULLDOWN_LEFT || result == PULLDOWN_RIGHT) {
            bar.follow_pulldown = 1;
            move_title(bar, result == PULLDOWN_LEFT ? -1 : 1);
            continue;
        }
        // A cancelled pull-down returns -1 and runs nothing. The index is tested before it is
        // used, since handlers may be null as a whole or for a single item.
        if (result >= 0 && entry.handlers && entry.handlers[result]) entry.handlers[result]();
        bar.follow_pulldown = 0;
        show_help(bar);
        return;
    }
}

void key_left(MenuBar& bar) {
    move_title(bar, -1);
    show_help(bar);
}
void key_right(MenuBar& bar) {
    move_title(bar, 1);
    show_help(bar);
}
void key_escape(MenuBar&) {
    if (state->menu_bar_escape) state->menu_bar_escape();
}
void key_enter(MenuBar& bar) {
    hide_help(bar);
    open_pulldowns(bar);
}

struct KeyAction {
    KeyCode key;
    void (*act)(MenuBar&);
};

constexpr KeyAction KEY_ACTIONS[] = {
    {KEY_LEFT, key_left},  {KEY_RIGHT, key_right}, {KEY_SPACE, key_right},
    {KEY_ESC, key_escape}, {KEY_ENTER, key_enter},
};

// A key in the table is taken even if it were also a hot letter. Unlike the arrows, which just
// move the highlight, a hot letter moves it and opens the pull-down in one step; an unknown key
// beeps and changes nothing.
void act_on(MenuBar& bar, KeyCode key) {
    for (const KeyAction& action : KEY_ACTIONS) {
        if (action.key == key) {
            action.act(bar);
            return;
        }
    }
    const int found =
        bar.hot_letters_in_force ? menu_hot_letter_find(bar.hot_letters, bar.count, key) : -1;
    if (found < 0) {
        beep();
        return;
    }
    hide_help(bar);
    title_colour(bar, false);
    bar.current = found;
    title_colour(bar, true);
    open_pulldowns(bar);
}

// The first r gaps are one column wider, so the last title ends at column 77.
void lay_out_titles(MenuBar& bar, int total_length) {
    // Titles of 4, 6 and 5 characters leave 76 - 15 = 61 columns: gap 30, remainder 1. They take
    // columns 2-5, 37-42 (one extra column in the first gap) and 73-77.
    const int spare = USABLE_WIDTH - total_length;
    const int gap = bar.count > 1 ? spare / (bar.count - 1) : 0;
    int wider = bar.count > 1 ? spare % (bar.count - 1) : 0;
    bar.first_columns[0] = FIRST_TITLE_COLUMN;
    bar.last_columns[0] = FIRST_TITLE_COLUMN + bar.lengths[0] - 1;
    for (int i = 1; i < bar.count; ++i) {
        bar.first_columns[i] = bar.last_columns[i - 1] + gap + 1 + (wider > 0 ? 1 : 0);
        bar.last_columns[i] = bar.first_columns[i] + bar.lengths[i] - 1;
        --wider;
    }
}

void draw_bar(const MenuBar& bar, const char* title, int frame_style) {
    scroll_window(0, bar.fg, bar.bg, bar.top, 0, bar.top + 2, LAST_COLUMN, 0);
    draw_frame(bar.top, 0, bar.top + 2, LAST_COLUMN, bar.fg, bar.bg, frame_style);
    // The title sits in the top frame row, centred: 20 characters start at column 30. An empty one
    // leaves the frame line unbroken.
    if (*title) {
        const int length = static_cast<int>(std::strlen(title));
        put_string_at(bar.top, (SCREEN_WIDTH - length) / 2, bar.fg, bar.bg, title);
    }
    for (int i = 0; i < bar.count; ++i)
        put_string_at(title_row(bar), bar.first_columns[i], bar.fg, bar.bg, bar.entries[i].title);
}

}  // namespace

MenuHandler menu_bar_escape() {
    return state->menu_bar_escape;
}

void set_menu_bar_escape(MenuHandler handler) {
    state->menu_bar_escape = handler;
}

void menu_bar_reset() {
    state.reset();
}

int run_menu_bar(const char* title, int top, int fg, int bg, const MenuBarEntry* entries,
                 int entry_count, int frame_style, const HelpLine* bar_help) {
    if (entry_count < 1) return -2;
    const std::size_t array_bytes = static_cast<std::size_t>(entry_count) * sizeof(int);
    // One block holds four int arrays of entry_count each, in the order lengths, hot letters,
    // first columns, last columns. The MenuBar pointers borrow from it, so it has to live as long
    // as the loop below.
    HeapBlock<int> title_facts(static_cast<int*>(heap_alloc(4 * array_bytes)));
    if (!title_facts) return -1;
    HeapBlock<std::uint8_t> help_row(static_cast<ScreenBuffer>(heap_alloc(ROW_BUFFER_BYTES)));
    if (!help_row) return -1;
    std::memset(title_facts.get(), 0, 4 * array_bytes);

    MenuBar bar{};
    bar.top = top;
    bar.fg = fg;
    bar.bg = bg;
    bar.entries = entries;
    bar.count = entry_count;
    bar.bar_help = bar_help;
    bar.lengths = title_facts.get();
    bar.hot_letters = bar.lengths + entry_count;
    bar.first_columns = bar.hot_letters + entry_count;
    bar.last_columns = bar.first_columns + entry_count;
    bar.help_row = help_row.get();

    int total_length = 0;
    int needed = 0;
    for (int i = 0; i < entry_count; ++i) {
        bar.lengths[i] = static_cast<int>(std::strlen(entries[i].title));
        bar.hot_letters[i] = menu_hot_letter(entries[i].title);
        total_length += bar.lengths[i];
        // One separating column is counted for each title, the last included: ten titles of 7
        // characters need exactly 80 and are accepted.
        needed += bar.lengths[i] + 1;
    }
    if (needed > SCREEN_WIDTH) return -2;
    lay_out_titles(bar, total_length);
    // When this is false the letters are ignored altogether and the titles are reached by the
    // arrow keys and Space.
    bar.hot_letters_in_force = menu_hot_letters_unique(bar.hot_letters, entry_count);

    set_cursor_shape(1, 0, 0);
    draw_bar(bar, title, frame_style);
    title_colour(bar, true);
    show_help(bar);

    for (;;)
        act_on(bar, read_key(0));
}
