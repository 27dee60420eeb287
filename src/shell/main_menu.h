#pragma once
// The application's menu: the bar's titles and pull-downs, the handlers of
// their items, and their help lines.

#include "menus/menu_bar.h"

inline constexpr int MAIN_MENU_ENTRIES = 3;
inline constexpr int MAIN_MENU_HANDLERS = 14;
inline constexpr int MAIN_MENU_HELP_LINES = 17;

extern const MenuBarEntry main_menu[MAIN_MENU_ENTRIES];
extern const MenuHandler main_menu_handlers[MAIN_MENU_HANDLERS];
extern const HelpLine main_menu_help[MAIN_MENU_HELP_LINES];

// 82 characters from row 24, column 0: the last two fall off the screen.
extern const char banner[];

// The three EXIT items: the quiet end.
void exit_item();
// DELETE from the menu: the options dialog with its warning first.
void delete_item();
