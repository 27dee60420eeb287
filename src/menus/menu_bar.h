#pragma once
// The menu bar across the top of the screen: the program's main loop. It moves
// between titles, opens their pull-downs and runs the handler of the item
// chosen there.

#include <cstdint>

#include "screen/help_line.h"
#include "ui/key_input.h"

using MenuHandler = void (*)();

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
MenuHandler menu_bar_escape();
void set_menu_bar_escape(MenuHandler handler);
// No ESC handler.
void menu_bar_reset();

// Pre: every entry has at least one item; bar_help holds entry_count records
// (or is null). The titles are spread over the bar when there are two or more;
// a single one starts at column 2, and none at all counts as not fitting.
// -1 when its working memory cannot be had, -2 when the titles (each with one
// column more) need more than 80 columns; nothing is drawn then. Otherwise it
// never returns: the program ends from a handler or the ESC hook.
int run_menu_bar(const char* title, int top, int fg, int bg, const MenuBarEntry* entries,
                 int entry_count, int frame_style, const HelpLine* bar_help);
