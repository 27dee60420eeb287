#include "engine/run_controller.h"

#include <cstring>
#include <string>

#include "engine/copy_engine.h"
#include "engine/directory_listing.h"
#include "engine/log_file.h"
#include "engine/operation_window.h"
#include "engine/preview.h"
#include "engine/walker.h"
#include "errors/termination.h"
#include "messages/messages.h"
#include "platform/base/module_state.h"
#include "platform/dos/dos_drive.h"
#include "platform/host/heap.h"
#include "records/operation_kinds.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "records/wizard_state.h"
#include "screen/frames.h"
#include "screen/popup_box.h"
#include "ui/key_input.h"
#include "ui/window_stack.h"

namespace {

struct RunControllerState {
    int directory_missing = 0;
    void (*run_reselect)() = nullptr;
    std::string source_work_dir;  // the directory the run made current
    bool operator==(const RunControllerState&) const = default;
};
ModuleState<RunControllerState> state("engine/run_controller");

constexpr int NO_PREVIOUS_SELECTION = 2;
constexpr int CANNOT_COPY_TO_ITSELF = 3;
constexpr int INCORRECT_OPTIONS = 0;
constexpr int SELECTED_DIRECTORY_MISSING = 4;

constexpr int CONFIRM_YES = 1, CONFIRM_NO = 2;

constexpr int END_BOX_TOP = 21, END_BOX_LEFT = 25, END_BOX_COLUMNS = 27;
constexpr int END_BOX_FG = 14, END_BOX_BG = 1;
constexpr const char* END_BOX_TEXT = " Press any key to continue ";

constexpr int LOG_BOX_TOP = 12, LOG_BOX_LEFT = 22, LOG_BOX_BOTTOM = 18, LOG_BOX_RIGHT = 56;
constexpr int LOG_BOX_FILL_FG = 3, LOG_BOX_FILL_BG = 0, LOG_BOX_FRAME_FG = 0, LOG_BOX_FRAME_BG = 8;
constexpr int LOG_BOX_TEXT_FG = 15;
constexpr const char* LOG_BOX_LINES[] = {"         LOG FILE ERROR!", nullptr,
                                         " Log file not written correctly.", nullptr,
                                         "    Press any key to continue"};

void restore_drive_directories() {
    // Failures are ignored: a directory that went away leaves its drive as it is.
    if (operation_kind_row().has_target) {
        if (!operation.source_home_dir.empty()) dos_change_directory(operation.source_home_dir);
        if (operation.target_drive_letter != operation.source_drive_letter &&
            !operation.target_home_dir.empty()) {
            dos_change_directory(operation.target_home_dir);
        }
    } else if (!operation.default_dir.empty()) {
        dos_change_directory(operation.default_dir);
    }
}

// A chosen directory must be the one its spelling leads to now: a directory
// renamed away, or swapped for a link, is not followed.
bool still_chosen(const DirectoryRef& reached, const ChosenDirectory& chosen) {
    return !chosen.held || dos_same_directory(reached, chosen.held) == 1;
}

// A directory chosen by its exact names is made current and reached by them
// afresh: its DOS text names another directory.
bool enter_by_names(char letter, const ChosenDirectory& chosen, DirectoryRef& reached) {
    if (directory_open_by_names(letter, chosen.names, reached) != 0) return false;
    dos_change_directory(std::string(1, letter) + ":\\");
    for (const std::string& name : chosen.names)
        dos_walk_down(name);
    return true;
}

// Steps 1-3 of a run: false when a directory could not be made current, or
// is no longer the one chosen.
bool enter_operation_directories() {
    dos_select_drive(operation.source_drive_index);
    const bool has_target = operation_kind_row().has_target;
    const bool use_default = operation.use_default_dir && !has_target;
    if (use_default) {
        state->source_work_dir = operation.default_dir;
        operation.use_default_dir = 0;
    } else {
        state->source_work_dir = operation.source_chosen.exact.empty()
                                     ? operation.source_dir
                                     : operation.source_chosen.exact;
    }
    DirectoryRef entered;
    if (!use_default && !operation.source_chosen.names.empty()) {
        if (!enter_by_names(operation.source_drive_letter, operation.source_chosen, entered)) {
            return false;
        }
    } else if (dos_change_directory(state->source_work_dir) != 0 ||
               dos_open_directory("", entered) != 0) {
        return false;
    }
    if (!still_chosen(entered, operation.source_chosen)) return false;
    const bool target_by_names =
        operation.target_dir_missing != -1 && !operation.target_chosen.names.empty();
    if (has_target && !target_by_names &&
        operation.source_drive_letter != operation.target_drive_letter) {
        if (dos_change_directory(copy_destination_text(operation)) != 0) return false;
    }
    // The destination is fixed now, whatever its text names later in the run.
    if (has_target) {
        // By its names, a target is only reached: they cannot be walked on
        // another drive than the current one, and the run writes through the
        // handle.
        DirectoryRef reached;
        const int error = !operation.target_chosen.held ? 0
                          : target_by_names
                              ? directory_open_by_names(operation.target_drive_letter,
                                                        operation.target_chosen.names, reached)
                              : dos_open_directory(copy_destination_text(operation), reached);
        if (error != 0 || !still_chosen(reached, operation.target_chosen)) return false;
        copy_target_resolve();
    }
    // The walk reads the directory the step held, not its text again.
    run_state.source_directory =
        operation.source_chosen.held && !use_default ? operation.source_chosen.held : entered;
    return true;
}

// The guard area is copied after the first run's walk and compared after
// every later one: a change means a stray write.
void check_memory() {
    if (guard_copy[0] == 0) {
        std::memcpy(guard_copy.data(), guard_area(), GUARD_AREA_BYTES);
    } else if (std::memcmp(guard_copy.data(), guard_area(), GUARD_AREA_BYTES) != 0) {
        terminate_program(TERMINATE_GUARD_CHANGED);
    }
    if (heap_check() != 0) terminate_program(TERMINATE_HEAP_CORRUPTED);
}

void offer_reselect() {
    if (reselect_prompt() != 1) return;
    restore_last_choice();
    if (state->run_reselect) state->run_reselect();
}

void report_no_match() {
    reset_run_state();
    if (no_match_box() != KEY_ESC) return;
    help_line(HELP_LINE_BLANK);
    offer_reselect();
}

// The normal end: true when the user pressed ESC at its pause.
bool pause_at_the_end() {
    help_line(HELP_LINE_RESELECT);
    const KeyCode key = key_box(
        {END_BOX_TOP, END_BOX_LEFT, END_BOX_COLUMNS, END_BOX_FG, END_BOX_BG, "", "", END_BOX_TEXT});
    help_line(HELP_LINE_BLANK);
    run_window_close();
    return key == KEY_ESC;
}

void report_log_errors() {
    PopupBox* box =
        popup_open(LOG_BOX_TOP, LOG_BOX_LEFT, LOG_BOX_BOTTOM, LOG_BOX_RIGHT, FRAME_SINGLE,
                   LOG_BOX_FILL_FG, LOG_BOX_FILL_BG, LOG_BOX_FRAME_FG, LOG_BOX_FRAME_BG);
    if (!box) terminate_program(TERMINATE_NO_MEMORY);
    int line = 0;
    for (const char* text : LOG_BOX_LINES) {
        if (text) {
            popup_goto(box, line, 0);
            popup_print(box, text, LOG_BOX_TEXT_FG, LOG_BOX_FILL_BG, 1);
        }
        ++line;
    }
    read_key(0);
    popup_close(box);
}

void return_to_startup() {
    log_close();
    dos_select_drive(startup_drive);
    dos_change_directory(startup_directory);
}

// A run that ends before its walk keeps nothing for the next one: no filter,
// pass count or directory of it may steer what comes after.
void end_before_walk() {
    return_to_startup();
    reset_run_state();
}

void run_started_operation() {
    if (!enter_operation_directories()) {
        state->directory_missing = 1;
        end_before_walk();
        return;
    }
    const int passes = operation_kind_row().passes_per_file;
    if (passes > 0) run_state.passes_per_file = passes;
    if (passes > 0 && !operation.preview) {
        const int answer = confirm_each_prompt();
        if (answer != CONFIRM_YES && answer != CONFIRM_NO) {
            end_before_walk();
            return;
        }
        run_state.confirm_each = answer == CONFIRM_YES ? 1 : 0;
    }
    operation.single_directory == 1 ? walk_directory() : walk_tree();
    if (operation.preview) {
        preview_and_run();
        operation.preview = 0;
    }
    copy_engine_run_end();
    check_memory();
    last_choice.source_dir_full =
        std::string(1, static_cast<char>(operation.source_drive_number + 64)) + ":" +
        operation.source_dir;
    return_to_startup();

    if (run_state.match_count == 0) {
        // Only a directory that could not be read was shown: its record is
        // in the log, and the box stands alone.
        run_window_close();
        report_no_match();
        return;
    }
    if (run_state.run_aborted) {
        run_window_close();
    } else {
        if (pause_at_the_end()) {
            reset_run_state();
            offer_reselect();
        }
        if (run_state.log_errors > 0) report_log_errors();
    }
    reset_run_state();
}

}  // namespace

void run_operation(int mode) {
    state->directory_missing = 0;
    if (mode == RUN_START) {
        run_started_operation();
    } else {
        validation_message(mode == RUN_NO_PREVIOUS_SELECTION ? NO_PREVIOUS_SELECTION
                           : mode == RUN_COPY_ONTO_ITSELF    ? CANNOT_COPY_TO_ITSELF
                                                             : INCORRECT_OPTIONS);
        reset_run_state();
    }
    if (state->directory_missing) {
        validation_message(SELECTED_DIRECTORY_MISSING);
        reset_run_state();
    }
    // The flag speaks of this run only: a replay enters what it remembered,
    // never the drive's root in its place.
    state->directory_missing = 0;
}

int directory_missing() {
    return state->directory_missing;
}

void set_run_reselect(void (*reselect)()) {
    state->run_reselect = reselect;
}

const std::string& source_work_dir() {
    return state->source_work_dir;
}

void set_source_work_dir(std::string directory) {
    state->source_work_dir = std::move(directory);
}

void run_controller_reset() {
    state.reset();
}

void reset_run_state() {
    restore_drive_directories();

    OperationParams& op = operation;
    op.source_dir_full.clear();
    op.target_dir.clear();
    state->source_work_dir.clear();
    op.source_dir.clear();
    op.dir_input.clear();
    op.default_dir.clear();
    // The handles end with the run: no directory stays open between runs.
    op.source_chosen = ChosenDirectory{};
    op.target_chosen = ChosenDirectory{};
    op.use_default_dir = 0;
    op.source_dir_missing = 0;
    op.target_dir_missing = 0;
    op.time_spec_text.clear();
    op.want_system = op.want_hidden = op.want_read_only = op.want_directory = 0;
    op.attribute_mask = 0;
    op.preview = 0;
    op.time_spec_chosen = 0;
    op.time.time_filter_on = 0;
    op.time.today = 0;
    op.time.first_day = 0;
    op.time.second_day = 0;
    op.time.relative = 0;
    op.time.cumulative = 0;
    op.source_drive_letter = 0;
    op.target_drive_letter = 0;
    op.source_drive_index = 0;
    op.last_drive_number = 0;
    op.list_drive_letter = 0;
    op.delete_selected = 0;
    op.delete_accepted = 0;
    op.single_directory = 1;

    // A COPY's last verdict must not steer the page breaks of the next run.
    set_insufficient_space(0);
    const int in_pick_list = run_state.in_pick_list;
    run_state = RunState{};
    run_state.in_pick_list = in_pick_list;

    reset_wizard_state();
    ++runs_completed;
}
