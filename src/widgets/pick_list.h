#pragma once
// The multi-select pick list: text items in a box with a highlight bar; Enter
// or an item's hot letter toggles its mark, one chosen key accepts. The caller
// reads the marks from its own items afterwards.

#include "screen/help_line.h"
#include "ui/key_input.h"

struct PickItem {
    char* text;    // its first non-blank letter a-z is upper-cased in place
    int selected;  // 0: not marked
};

// mark_style values below 0; 0 or more is the background of marked items,
// which are then drawn in the mark foreground with no check mark.
inline constexpr int PICK_CHECK_MARK_LEFT = -1;   // one column in, text three in
inline constexpr int PICK_CHECK_MARK_RIGHT = -2;  // text first, mark in the last column

struct PickListSpec {
    int top;
    int left;
    PickItem* items;
    int count;
    int rows;  // not smaller than count: count rows, no scrolling
    int foreground;
    int background;
    int mark_foreground;
    int mark_style;
    int frame_style;     // 0: no frame
    const char* title;   // empty or null: no title
    int title_position;  // 0: above the items, else below them
    KeyCode accept_key;
    const HelpLine* help;  // count records, or null
    // Keys typed before the list was seen are dropped, not acted on.
    bool only_keys_seen = false;
};

inline constexpr int PICK_LIST_NO_SAVE_AREA = -1;
inline constexpr int PICK_LIST_NO_TABLES = -2;

// Pick lists open now; only the outermost one shows the cursor again.
extern int pick_list_depth;
// No list open.
void pick_list_reset();

// Pre: every item has a text.
// The number of marked items (the sum of the selected flags) when the accept
// key ends the list; 0 after ESC, with wizard.esc_pressed counted up.
// PICK_LIST_NO_TABLES when the per-item tables cannot be had or there are no
// items, PICK_LIST_NO_SAVE_AREA when the screen buffers cannot be had; nothing
// is drawn then. Unless run_state.in_pick_list is set, q or Q, and drawing a
// marked item containing "Quit" with the left check mark, end the program.
int pick_list(PickListSpec spec);
