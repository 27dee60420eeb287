#pragma once
// Whole-rectangle and whole-screen operations: scrolling, clearing, painting,
// the border and the bright-background mode.

// Scrolls the rectangle up (down flag 0) or down by lines, filling the freed
// lines with blanks; 0 lines clears it. -1 on the bounds the BIOS refuses.
int scroll_window(int lines, int foreground, int background, int top, int left, int bottom,
                  int right, int down);

// Blanks in light grey on black everywhere, cursor at (0, 0).
int clear_screen();

// Recolours the whole screen and sets the border; -1 in video modes 5 and 6.
int paint_screen(int foreground, int background, int border);

// Colour 0-15, else -1.
int set_border(int colour);
int get_border();

// On: attribute bit 7 means a bright background instead of blinking.
int set_bright_backgrounds(int on);
