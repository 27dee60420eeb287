#pragma once
// The menu bar across the top of the screen: the program's main loop. It moves
// between titles, opens their pull-downs and runs the handler of the item
// chosen there.

#include <cstdint>

#include "screen/screen_buffer.h"
#include "ui/key_input.h"

using MenuHandler = void (*)();

// text null: no help line.
struct HelpLine {
    const char* text;
    int fg;
    int bg;
    int row;
    int col;
};

struct MenuBarEntry {
    const char* title;
    const char* const* items;
    int item_count;
    int visible_count;
    int item_fg;
    int item_bg;
    int frame_style;
    const MenuHandler* handlers;  // item_count entries, each may be null; or null
    const HelpLine* help_lines;   // item_count records, or null
};

// Run for ESC on the bar, set by the shell before the bar starts; null: ESC
// does nothing. When it returns, the bar goes on as it was.
extern MenuHandler menu_bar_escape;

// Pre: every entry has at least one item; bar_help holds entry_count records
// (or is null). The titles are spread over the bar when there are two or more;
// a single one starts at column 2, and none at all counts as not fitting.
// -1 when its working memory cannot be had, -2 when the titles (each with one
// column more) need more than 80 columns; nothing is drawn then. Otherwise it
// never returns: the program ends from a handler or the ESC hook.
int run_menu_bar(const char* title, int top, int fg, int bg, const MenuBarEntry* entries,
                 int entry_count, int frame_style, const HelpLine* bar_help);

// Shared by the bar and its pull-downs.

// Saves the line's whole row into row_buffer (ROW_BUFFER_BYTES) and writes the
// text over it. 0 when it has no text and nothing was done, else 1.
int help_line_show(const HelpLine& line, ScreenBuffer row_buffer);
void help_line_hide(const HelpLine& line, const std::uint8_t* row_buffer);

// Codes above 'Z' are lowered by 32, so lower-case letters match upper case.
int menu_hot_key(int code);
// The first non-space character (the last one when all are spaces), as a hot key.
int menu_hot_letter(const char* text);
// Hot letters count only when no two texts share one.
bool menu_hot_letters_unique(const int* letters, int count);
// The last text whose hot letter the key is, or -1.
int menu_hot_letter_find(const int* letters, int count, KeyCode key);
