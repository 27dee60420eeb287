/*
 * Shows the date and time in a box, and runs the dialog that reads a new time or date and hands it
 * to the host clock. A DialogMode supplies the flag, colours, texts and setter, so both settings
 * share clock_dialog. The dialog raises its flag in time_date_reference before calling
 * show_time_date, which then leaves the box open in info_box while the entry window takes the
 * input. Once the input is in, the dialog closes that box; it clears the flags before its last
 * call so that the box then waits for a key.
 */
#include "sysinfo/time_date.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/time_spec.h"
#include "errors/termination.h"
#include "messages/messages.h"
#include "platform/base/module_state.h"
#include "platform/base/video_memory.h"
#include "platform/host/host_clock.h"
#include "screen/cursor.h"
#include "screen/frames.h"
#include "screen/keyboard_speaker.h"
#include "screen/video_copy.h"
#include "sysinfo/clock_text.h"
#include "ui/key_input.h"
#include "ui/window_stack.h"
#include "widgets/line_input.h"

TimeDateReference time_date_reference;
PopupBox* info_box = nullptr;

namespace {

// Must agree with time_date_reset: a changed start value has to be changed in both.
bool time_date_fresh() {
    return time_date_reference == TimeDateReference{} && info_box == nullptr;
}
ModuleRecords records("sysinfo/time_date", "records time_date_reference info_box", time_date_reset,
                      time_date_fresh);

constexpr int INVALID_FORMAT = 1;  // the validation message

constexpr int INPUT_MAXIMUM = 10;
// The clock is set one second ahead of what was typed.
constexpr int SECONDS_ADDED = 1;

constexpr int ENTRY_TOP = 7, ENTRY_LEFT = 17, ENTRY_ROWS = 6, ENTRY_COLUMNS = 43;
constexpr int ENTRY_FRAME = 1, ENTRY_FRAME_FG = 14, ENTRY_FRAME_BG = 1;
constexpr int ENTRY_HEADING_LINE = 0, ENTRY_EXAMPLE_LINE = 1, ENTRY_PROMPT_LINE = 3;
constexpr int ENTRY_INPUT_LINE = 5;
constexpr const char* ENTRY_PROMPT = "     Press the ENTER key when finished";

constexpr int REFUSAL_TOP = 16, REFUSAL_LEFT = 17, REFUSAL_BOTTOM = 22, REFUSAL_RIGHT = 61;
constexpr int REFUSAL_FG = 15, REFUSAL_BG = 0, REFUSAL_FRAME_FG = 0, REFUSAL_FRAME_BG = 8;
constexpr int REFUSAL_TITLE_LINE = 0, REFUSAL_REASON_LINE = 2, REFUSAL_PRESS_KEY_LINE = 4;
constexpr int REFUSAL_COLUMNS = REFUSAL_RIGHT - REFUSAL_LEFT - 1;
constexpr const char* REFUSAL_TITLE = "        THE CLOCK COULD NOT BE SET!";
constexpr const char* REFUSAL_PRESS_KEY = "         Press any key to continue";

struct DialogMode {
    // The member of time_date_reference that the dialog raises to keep the date box open.
    int TimeDateReference::*reference;
    int fill_fg;
    int fill_bg;
    const char* heading;
    const char* example;
    // The result decides whether the dialog asks again or ends; the text left in reason is shown
    // only for CLOCK_NOT_PERMITTED.
    int (*set)(const ClockNumbers& numbers, std::string& reason);
};

// Hour, minute and second in the order typed: 23:16:42 is passed on as 23, 16, 43.
int set_time_from(const ClockNumbers& numbers, std::string& reason) {
    return dos_set_time(numbers.first, numbers.second, numbers.third + SECONDS_ADDED, 0, reason);
}

// Typed as month, day, year, but dos_set_date takes the year first: 06-09-92 passes
// clock_date_year(92), 6, 9.
int set_date_from(const ClockNumbers& numbers, std::string& reason) {
    return dos_set_date(clock_date_year(numbers.third), numbers.first, numbers.second, reason);
}

// The example text is exactly 43 columns long, the width of the entry window; a longer one would
// wrap onto the line below.
constexpr DialogMode TIME_MODE = {&TimeDateReference::time,
                                  3,
                                  1,
                                  "               ENTER TIME",
                                  "Example: 23:16:42 (Hour:Min:Sec 24hr Clock)",
                                  set_time_from};
constexpr DialogMode DATE_MODE = {&TimeDateReference::date,
                                  1,
                                  3,
                                  "               ENTER DATE",
                                  "Example: 06-09-92 (Month-Day-Year)",
                                  set_date_from};

// The ending key is looked for in the text itself, at any position, so whatever was typed before
// ESC or TAB is dropped with it.
bool ends_dialog(std::string_view text) {
    return text.find(static_cast<char>(KEY_ESC)) != std::string_view::npos ||
           text.find(static_cast<char>(KEY_TAB)) != std::string_view::npos;
}

Window* entry_window_open(const DialogMode& mode) {
    Window* window = window_open({.top = ENTRY_TOP,
                                  .left = ENTRY_LEFT,
                                  .rows = ENTRY_ROWS,
                                  .cols = ENTRY_COLUMNS,
                                  .fill = {mode.fill_fg, mode.fill_bg},
                                  .frame = ENTRY_FRAME,
                                  .frame_colours = {ENTRY_FRAME_FG, ENTRY_FRAME_BG},
                                  .title = "",
                                  .footer = ""});
    if (!window) terminate_program(TERMINATE_NO_MEMORY);
    // window_goto takes no window and moves in the top one, which is the window just opened.
    window_goto(ENTRY_HEADING_LINE, 0);
    window_puts(window, mode.heading);
    window_goto(ENTRY_EXAMPLE_LINE, 0);
    window_puts(window, mode.example);
    window_goto(ENTRY_PROMPT_LINE, 0);
    window_puts(window, ENTRY_PROMPT);
    window_goto(ENTRY_INPUT_LINE, 0);
    return window;
}

void info_box_close() {
    // May be called with no box open; clearing the pointer afterwards keeps a second call from
    // closing the same box again.
    if (!info_box) return;
    popup_close(info_box);
    info_box = nullptr;
}

// On the lines up to the last one, each led by a blank; broken at a space
// where it can be, and what still does not fit is cut.
void refusal_reason_print(PopupBox* box, std::string_view reason) {
    for (int line = REFUSAL_REASON_LINE; line < REFUSAL_PRESS_KEY_LINE; ++line) {
        // The leading blank takes one column, which leaves 42. The search starts at index 42, so
        // 42 characters followed by a space stay whole; with no usable space the word is cut at
        // 42.
        std::size_t room = REFUSAL_COLUMNS - 1;
        if (reason.size() > room) {
            const std::size_t space = reason.rfind(' ', room);
            if (space != std::string_view::npos && space > 0) room = space;
        }
        std::string text(1, ' ');
        text.append(reason.substr(0, room));
        // The rest may be shorter than room, and remove_prefix past the end is undefined. Once the
        // reason is used up, the remaining line prints just its blank.
        reason.remove_prefix(std::min(reason.size(), room));
        while (!reason.empty() && reason.front() == ' ')
            reason.remove_prefix(1);
        popup_goto(box, line, 0);
        popup_print(box, text.c_str(), REFUSAL_FG, REFUSAL_BG, 0);
    }
}

// The host would not set its clock: say so and why, and wait for a key.
void clock_refusal_box(const std::string& reason) {
    PopupBox* box =
        popup_open(REFUSAL_TOP, REFUSAL_LEFT, REFUSAL_BOTTOM, REFUSAL_RIGHT, FRAME_SINGLE,
                   REFUSAL_FG, REFUSAL_BG, REFUSAL_FRAME_FG, REFUSAL_FRAME_BG);
    if (!box) terminate_program(TERMINATE_NO_MEMORY);
    popup_goto(box, REFUSAL_TITLE_LINE, 0);
    popup_print(box, REFUSAL_TITLE, REFUSAL_FG, REFUSAL_BG, 0);
    refusal_reason_print(box, reason);
    popup_goto(box, REFUSAL_PRESS_KEY_LINE, 0);
    popup_print(box, REFUSAL_PRESS_KEY, REFUSAL_FG, REFUSAL_BG, 0);
    read_key();
    popup_close(box);
}

void clock_dialog(const DialogMode& mode) {
    for (;;) {
        char text[INPUT_MAXIMUM + 2] = {};
        // Raised again on each pass, because show_time_date clears the time flag when it returns.
        time_date_reference.*mode.reference = 1;
        show_time_date();
        Window* entry = entry_window_open(mode);

        cursor_on();
        typed_ahead_discard();
        line_input(INPUT_MAXIMUM, EXIT_ENTER, KEY_ESC, 0, DELETE_BACKSPACE, text, 0, KEY_TAB);
        cursor_off();
        // Closed ahead of every branch: the next show_time_date stores a new box in info_box and
        // would lose this one.
        info_box_close();
        const std::string_view typed(text);
        if (ends_dialog(typed)) {
            window_close(entry);
            time_date_reference = {};
            return;
        }

        // ENTER on an empty line sets nothing and goes straight to the closing display of the
        // clock.
        if (!typed.empty()) {
            ClockNumbers numbers;
            if (!clock_text_parse(typed, numbers)) {
                validation_message(INVALID_FORMAT);
                window_close(entry);
                continue;
            }
            std::string reason;
            const int result = mode.set(numbers, reason);
            if (result == CLOCK_REFUSED) {
                invalid_date_time_box(nullptr);
                window_close(entry);
                continue;
            }
            // Typing it again would not help: the dialog ends and shows the clock unchanged.
            if (result == CLOCK_NOT_PERMITTED) clock_refusal_box(reason);
        }

        window_close(entry);
        // Both flags must be down here, or show_time_date would return at once and leave its box
        // standing.
        time_date_reference = {};
        help_line(HELP_LINE_BLANK);
        show_time_date();
        cursor_off();
        return;
    }
}

}  // namespace

void time_date_reset() {
    time_date_reference = {};
    info_box = nullptr;
}

void show_time_date() {
    // Used only when the box waits for a key. As a reminder the copy is dropped, and the caller
    // takes the box down through info_box.
    std::array<std::uint8_t, PAGE_CELLS * 2> screen{};
    save_whole_screen(screen.data());
    const bool reference = time_date_reference.time || time_date_reference.date;
    info_box = system_date_box(reference ? 1 : 0);
    if (reference) {
        time_date_reference.time = 0;
        return;
    }
    read_key();
    info_box_close();
    restore_whole_screen(screen.data());
    time_date_reference.time = 0;
}

void set_system_time() {
    clock_dialog(TIME_MODE);
}

void set_system_date() {
    clock_dialog(DATE_MODE);
}
