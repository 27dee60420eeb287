#pragma once
// The pop-up box: a framed box that saves the screen under it, opens with a
// growing animation, takes text, and closes shrinking and putting it back.

#include "screen/screen_buffer.h"

inline constexpr int ANIMATION_STEP = 1;

struct PopupBox {
    int left;
    int top;
    int right;
    int bottom;
    int fill_fg;
    int fill_bg;
    int frame_fg;
    int frame_bg;
    int output_column;
    int output_row;
    int style;  // 0: no frame
    ScreenBuffer saved;
};

// Null when memory runs out; nothing is drawn then. The cursor does not move.
PopupBox* popup_open(int top, int left, int bottom, int right, int style, int fill_fg, int fill_bg,
                     int frame_fg, int frame_bg);

// Row and column count from the first interior cell. -1, nothing moved, when
// left + column is not less than right or top + row not less than bottom.
int popup_goto(PopupBox* box, int row, int column);

// Writes from the cursor, cutting off what does not fit; with wrap, the rest
// goes on the following rows (never on the last interior row).
void popup_print(PopupBox* box, const char* text, int foreground, int background, int wrap);

// 1 when the shrinking animation ran, 0 when the box was too small for it.
// The box is freed.
int popup_close(PopupBox* box);

// A null buffer is ignored.
void free_screen_buffer(ScreenBuffer buffer);
