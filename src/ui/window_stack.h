#pragma once
// The window stack: framed rectangles with titles and footers, drawn over the
// screen after saving what they cover, with their own text cursor, word wrap
// and scrolling. Closing any of them puts back exactly what it covered.

#include "screen/screen_buffer.h"

struct Window {
    int top;
    int left;
    int height;  // outer size, frame included
    int width;
    int fill_fg;
    int fill_bg;
    int frame;  // 0 none, 1 single, 2 double
    int frame_fg;
    int frame_bg;
    int title_fg;
    int title_bg;
    int footer_fg;
    int footer_bg;
    int cursor_row;  // relative to the interior's first cell
    int cursor_col;
    int last_row;  // absolute: the interior's last line and column
    int last_col;
    const char* title;  // the caller's; not copied
    const char* footer;
    ScreenBuffer saved;
    Window* above;
    Window* below;
};

extern Window* top_window;
extern Window* message_window;
// 1: text breaks lines at spaces; 0: text is cut off at the right edge.
extern int window_word_wrap;
// No window open (the heap reset freed them), word wrap on.
void window_stack_reset();

// rows and cols give the interior; the frame adds a line or column on each
// side. Null, with the screen unchanged, when memory runs out.
Window* window_open(int top, int left, int rows, int cols, int fill_fg, int fill_bg, int frame,
                    int frame_fg, int frame_bg, const char* title, int title_fg, int title_bg,
                    const char* footer, int footer_fg, int footer_bg);

struct ColourPair {
    int fg;
    int bg;
};

// window_open by name, for the windows whose title and footer (when they
// have one) are in the frame's colours.
struct WindowSpec {
    int top;
    int left;
    int rows;  // the interior
    int cols;
    ColourPair fill;
    int frame;  // 0 none, 1 single, 2 double
    ColourPair frame_colours;
    const char* title;  // "": none
    const char* footer;
};
Window* window_open(const WindowSpec& spec);
// Double frame, one colour pair for everything, no title or footer.
Window* window_open_boxed(int top, int left, int rows, int cols, int foreground, int background);

// Draws the footer afresh on the bottom frame line ("": none); the text is
// the caller's, not copied. -1 for a window without a frame.
int window_set_footer(Window* window, const char* footer);

int window_close(Window* window);
int window_swap(Window* window);
int swap_region(int top, int left, int bottom, int right, ScreenBuffer buffer);

int window_goto(int row, int col);
int window_sync_cursor(Window* window);
int window_newline_scroll(Window* window);
int window_scroll(Window* window, int lines, int direction);

int window_puts(Window* window, const char* text);
// The lines window_puts takes for a text written from column 0 of an
// interior that wide, breaking as word wrapping does.
int window_wrapped_lines(const char* text, int width);

inline constexpr int WINDOW_PRINTF_BUFFER = 450;
// Mode 0 writes through window_puts; any other mode lets line feeds, tabs and
// backspaces act.
int window_printf(Window* window, int mode, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void draw_box_frame(int top, int left, int bottom, int right, int foreground, int background,
                    int double_line);
