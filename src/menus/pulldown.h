#pragma once
// One pull-down menu under a title of the menu bar. It puts back everything it
// covered, its help lines included, before it returns; it runs no handlers.

#include "screen/help_line.h"

inline constexpr int PULLDOWN_CANCEL = -1;  // ESC, or no memory (nothing drawn)
inline constexpr int PULLDOWN_LEFT = -2;
inline constexpr int PULLDOWN_RIGHT = -3;

// The framed box covers rows top to top + visible_count + 1 and is moved left
// when it would pass column 79. Returns the chosen item's index or one of the
// results above. help_lines holds item_count records, or is null.
// visible_count is kept within 1..item_count; no items at all cancel at once.
int run_pulldown(int top, int left, const char* const* items, int item_count, int visible_count,
                 int item_fg, int item_bg, int frame_style, const HelpLine* help_lines);
