#pragma once
// The run's window ([ COPY ], [ DELETE ] or [ SEARCH ]) and the layout rules
// its 66-column lines follow: a text takes as many lines as it needs.

#include <string>
#include <string_view>

#include "ui/key_input.h"
#include "ui/window_stack.h"

inline constexpr int RUN_WINDOW_TOP = 5, RUN_WINDOW_LEFT = 6;
inline constexpr int RUN_WINDOW_ROWS = 13, RUN_WINDOW_COLUMNS = 66;
inline constexpr int RUN_WINDOW_LAST_LINE = RUN_WINDOW_ROWS - 1;

// The run's window while it is open, else null. The run controller closes it
// at the end of the run; whoever closes it earlier sets it to null.
Window* operation_window();
void set_operation_window(Window* window);
// The lines the text last written to the window takes.
int last_line_lines();
// No window, and a last line of one line: as at start.
void operation_window_reset();

// A host text (a path) as the screen shows it.
std::string screen_text(std::string_view host_text);
// The columns it takes on the screen.
int screen_length(std::string_view host_text);
// Its characters, whatever the screen shows: the specified path limits count
// these, so a tree runs the same in every locale.
int host_characters(std::string_view host_text);
// The screen text of its first characters at most.
std::string screen_text_cut(std::string_view host_text, int characters);
// The lines a screen text takes in the window, wrapped as the window wraps
// it: at least 1, at most the window's.
int window_lines_of(std::string_view text);
// The same for a text of that length not yet known, as if unbroken.
int window_lines_of_length(int length);
// Whether a screen text written from the line ends inside the window.
bool window_fits_from(int line, std::string_view text);
// Records a screen text as the last one written.
void remember_last_line(std::string_view text);

// Saves the screen and opens the [ COPY ] or [ DELETE ] window for the kind
// of operation; nothing for SEARCH. No memory: the program ends (code 0).
void open_operation_window();

// Output to the run's window, doing nothing while it is closed or covered.
void run_window_goto(int line);
// At line, column 0; the text is already screen characters.
void run_window_show(int line, std::string_view text);
void run_window_clear();
// The window's footer ("": the empty one a run starts with); the text is
// the caller's, kept while it is shown.
void run_window_footer(const char* text);
// Closes the run's window if it is open.
void run_window_close();

// The one-line box at row 21, column 25 that asks for a key to go on to the
// next page; the key. No memory: the program ends (code 0).
KeyCode page_pause_key();
