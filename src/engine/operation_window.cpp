/*
 * Holds the run's window and the height of its last text, and does the wrapping arithmetic and
 * output for it. Output reaches the window only while it is open and on top of the window stack;
 * otherwise the calls do nothing. Callers keep the current line themselves: they measure a text,
 * clear the page when it does not fit, then show it.
 */
#include "engine/operation_window.h"

#include "errors/termination.h"
#include "messages/messages.h"
#include "platform/base/module_state.h"
#include "platform/base/screen_chars.h"
#include "platform/base/video_memory.h"
#include "platform/dos/dos_names.h"
#include "records/operation_kinds.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "screen/video_copy.h"

namespace {

struct OperationWindowState {
    Window* operation_window = nullptr;
    int last_line_lines = 1;
    bool operator==(const OperationWindowState&) const = default;
};
ModuleState<OperationWindowState> state("engine/operation_window");

constexpr int OPERATION_TEXT_FG = 15, OPERATION_TEXT_BG = 1;

constexpr int PAUSE_TOP = 21, PAUSE_LEFT = 25, PAUSE_COLUMNS = 27;
constexpr int PAUSE_FG = 14, PAUSE_BG = 1;
constexpr const char* PAUSE_TEXT = " Press any key to continue";

// The null test is needed on its own: with no window open, two null pointers would compare equal.
bool run_window_usable() {
    return state->operation_window != nullptr && state->operation_window == top_window;
}

}  // namespace

std::string screen_text(std::string_view host_text) {
    return host_name_to_display(host_text);
}

int screen_length(std::string_view host_text) {
    return screen_columns(host_name_to_display(host_text));
}

int host_characters(std::string_view host_text) {
    return host_name_characters(host_text);
}

// Cuts before the conversion for the screen and steps by whole UTF-8 characters, so none is split.
// A byte that does not decode counts as one character, which also keeps the loop moving.
std::string screen_text_cut(std::string_view host_text, int characters) {
    std::size_t at = 0;
    for (int taken = 0; at < host_text.size() && taken < characters; ++taken) {
        std::size_t length = 0;
        decode_utf8_at(host_text, at, length);
        at += length == 0 ? 1 : length;
    }
    return host_name_to_display(host_text.substr(0, at));
}

int window_lines_of(std::string_view text) {
    // A string_view need not end in a null character, so the wrap count gets a terminated copy.
    const std::string terminated(text);
    const int lines = window_wrapped_lines(terminated.c_str(), RUN_WINDOW_COLUMNS);
    return lines > RUN_WINDOW_ROWS ? RUN_WINDOW_ROWS : lines;
}

int window_lines_of_length(int length) {
    // Rounds up: 66 columns give 1 line and 67 give 2. Length 0 is raised to 1, and anything above
    // 858 is held at 13.
    const int lines = (length + RUN_WINDOW_COLUMNS - 1) / RUN_WINDOW_COLUMNS;
    return lines < 1 ? 1 : (lines > RUN_WINDOW_ROWS ? RUN_WINDOW_ROWS : lines);
}

bool window_fits_from(int line, std::string_view text) {
    return line + window_lines_of(text) <= RUN_WINDOW_ROWS;
}

void remember_last_line(std::string_view text) {
    state->last_line_lines = window_lines_of(text);
}

Window* operation_window() {
    return state->operation_window;
}

void set_operation_window(Window* window) {
    state->operation_window = window;
}

int last_line_lines() {
    return state->last_line_lines;
}

void operation_window_reset() {
    state.reset();
}

void open_operation_window() {
    const RunWindowLook& look = operation_kind_row().run_window;
    // A kind without a title gets no window, and the saved screen stays untouched.
    if (!look.title) return;
    save_whole_screen(saved_screen.data());
    state->operation_window =
        window_open(RUN_WINDOW_TOP, RUN_WINDOW_LEFT, RUN_WINDOW_ROWS, RUN_WINDOW_COLUMNS,
                    OPERATION_TEXT_FG, OPERATION_TEXT_BG, 2, look.frame_fg, look.frame_bg,
                    look.title, look.title_fg, look.title_bg, "", look.frame_fg, look.frame_bg);
    if (!state->operation_window) terminate_program(TERMINATE_NO_MEMORY);
}

void run_window_footer(const char* text) {
    if (run_window_usable()) window_set_footer(state->operation_window, text);
}

void run_window_goto(int line) {
    if (run_window_usable()) window_goto(line, 0);
}

void run_window_show(int line, std::string_view text) {
    if (!run_window_usable()) return;
    // Past the last line the window would scroll away what it shows: a text
    // longer than the window is cut to what fits.
    const int room = RUN_WINDOW_ROWS - line;
    std::string shown(text.substr(0, screen_fit(text, (room > 0 ? room : 1) * RUN_WINDOW_COLUMNS)));
    // Wrapping can end a line early, so a text within that column count may still need one line
    // too many. It loses a column at a time until it fits or is empty.
    while (!shown.empty() &&
           line + window_wrapped_lines(shown.c_str(), RUN_WINDOW_COLUMNS) > RUN_WINDOW_ROWS) {
        shown.resize(screen_fit(shown, screen_columns(shown) - 1));
    }
    window_goto(line, 0);
    window_puts(state->operation_window, shown.c_str());
}

void run_window_clear() {
    if (run_window_usable()) window_scroll(state->operation_window, 0, 0);
}

void run_window_close() {
    if (!state->operation_window) return;
    window_close(state->operation_window);
    // Cleared so that a second close does nothing and no caller is handed a closed window.
    state->operation_window = nullptr;
}

KeyCode page_pause_key() {
    return key_box({PAUSE_TOP, PAUSE_LEFT, PAUSE_COLUMNS, PAUSE_FG, PAUSE_BG, "", "", PAUSE_TEXT});
}
