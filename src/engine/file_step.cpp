#include "engine/file_step.h"

#include "engine/copy_engine.h"
#include "engine/log_file.h"
#include "engine/operation_acts.h"
#include "engine/operation_window.h"
#include "errors/termination.h"
#include "messages/messages.h"
#include "platform/base/ascii.h"
#include "platform/base/module_state.h"
#include "platform/base/screen_chars.h"
#include "platform/dos/dos_entry.h"
#include "records/operation_kinds.h"
#include "records/operation_params.h"
#include "ui/key_input.h"

namespace {

struct FileStepState {
    std::string file_step_text;
    std::string file_step_path;
    bool operator==(const FileStepState&) const = default;
};
ModuleState<FileStepState> state("engine/file_step");

constexpr int PREVIEW_PATH_LENGTH_EXCEEDED = 15;
constexpr std::size_t PREVIEW_PATH_LIMIT = 74;

// The date line as the listing writes it: 9 a digit, ? a digit that may be
// missing (a year from 2000 on has three), and the size's digits to the end.
constexpr std::string_view DATE_LINE_SHAPE = " 99-99-99? 99:99 9";

bool is_date_line_beginning(std::string_view rest) {
    std::size_t at = 0;
    for (const char want : DATE_LINE_SHAPE) {
        if (at == rest.size()) return true;
        if (want == '?') {
            if (ascii_digit(rest[at])) ++at;
            continue;
        }
        if (want == '9' ? !ascii_digit(rest[at]) : rest[at] != want) return false;
        ++at;
    }
    for (; at < rest.size(); ++at) {
        if (!ascii_digit(rest[at])) return false;
    }
    return true;
}

// Both 0 when the entry cannot be looked at.
void take_size_of_entry(const EntryPlace& place) {
    EntryStatus status;
    const bool looked = dos_entry_status(place, status) == 0;
    run_state.current_size = looked ? static_cast<std::int64_t>(status.size) : 0;
    run_state.current_allocated = looked ? static_cast<std::int64_t>(status.allocated) : 0;
}

// Writes a host text at op_line and moves op_line past it.
void show_on_next_lines(const std::string& host_text) {
    const std::string line = screen_text(host_text);
    remember_last_line(line);
    run_window_show(run_state.op_line, line);
    run_state.op_line += last_line_lines();
}

void start_new_page() {
    run_window_clear();
    run_state.op_line = 0;
}

int take_preview_entry() {
    const std::string path = preview_entry_path(state->file_step_text);
    if (static_cast<std::size_t>(screen_characters(path)) >= PREVIEW_PATH_LIMIT) {
        validation_message(PREVIEW_PATH_LENGTH_EXCEEDED);
        return -1;
    }
    // The text is only what the screen and the log show; the entry stored
    // beside it says which file it is.
    run_state.current_path = state->file_step_path.empty() ? path : state->file_step_path;
    run_state.current_name = run_state.current_entry.name;
    take_size_of_entry(run_state.current_entry);
    return 1;
}

int announce() {
    if (operation.preview && take_preview_entry() == -1) return -1;
    log_path_record(run_state.current_path);
    if (!window_fits_from(run_state.op_line, screen_text(run_state.current_path))) {
        start_new_page();
    }
    show_on_next_lines(run_state.current_path);
    return 1;
}

int act() {
    int (*const act_on_file)() = operation_acts().act_on_file;
    return act_on_file ? act_on_file() : 1;
}

void lay_out_after_pass(bool acted) {
    const bool to_target = operation_kind_row().has_target;
    // Room for a line as long as the last one, one line short of the end.
    const bool room_after_last = run_state.op_line + 1 + last_line_lines() <= RUN_WINDOW_ROWS;
    if (to_target && !run_state.confirm_each) {
        if (!room_after_last) start_new_page();
        run_window_goto(run_state.op_line);
    } else if (acted && run_state.confirm_each) {
        if (!run_state.user_declined &&
            (run_state.op_line > RUN_WINDOW_LAST_LINE ||
             (run_state.op_line + last_line_lines() > RUN_WINDOW_ROWS && !insufficient_space()))) {
            start_new_page();
        }
        run_window_goto(run_state.op_line);
    }
    if (to_target && acted && !run_state.refused && !run_state.user_declined) {
        log_path_record(run_state.copy_target_path);
        log_record("\n\n");
        show_on_next_lines(run_state.copy_target_path);
    }
}

}  // namespace

void set_file_step_text(std::string text) {
    state->file_step_text = std::move(text);
}

void set_file_step_path(std::string path) {
    state->file_step_path = std::move(path);
}

void file_step_reset() {
    state.reset();
}

std::string preview_entry_path(std::string_view text) {
    for (std::size_t at = text.find(' '); at != std::string_view::npos;
         at = text.find(' ', at + 1)) {
        if (is_date_line_beginning(text.substr(at))) return std::string(text.substr(0, at));
    }
    return std::string(text);
}

namespace {

int one_pass() {
    int key = 0;
    if (poll_key(key) == 0 && key == KEY_ESC) {
        run_state.user_break = 1;
        // Nothing copied ahead waits behind the termination box.
        copy_engine_run_end();
        terminate_program(TERMINATE_USER_BREAK);
    }
    const bool acting = run_state.phase != 0;
    if (!acting && announce() == -1) return -1;
    if (acting && act() == -1) return -1;
    lay_out_after_pass(acting);
    ++run_state.phase;
    run_state.refused = 0;
    return 1;
}

}  // namespace

int notice_step(const std::string& host_path, const char* text, const char* log_text) {
    log_path_record(host_path);
    log_record(log_text);
    log_flush();
    for (const std::string& line : {host_path, std::string(text)}) {
        if (!window_fits_from(run_state.op_line, screen_text(line))) start_new_page();
        show_on_next_lines(line);
    }
    if (operation_acts().after_notice) return operation_acts().after_notice();
    run_window_goto(run_state.op_line);
    return 1;
}

int file_step() {
    const bool announcing = run_state.phase == 0;
    const int result = one_pass();
    // The path is in the log before the file is acted on: however the program
    // ends, the last record names the file in hand. Its outcome goes with the
    // next file's path, one write a file; a key wait, a directory read and
    // the run's end write it first, as any ending the program sees does.
    if (announcing || result == -1) log_flush();
    return result;
}
