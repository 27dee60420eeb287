/*
 * Runs the wizard's directory question as a loop: each pass opens the window, reads a line and
 * either proves the entry by entering the directory, hands over to the F1 listing, or leaves on
 * ESC. A proved directory is stored twice, as text in the operation fields and as a held reference
 * in source_chosen or target_chosen. The helpers report back through repeat_step in the shared
 * state, not through return values, so a path that accepts must leave it 0 and one that refuses
 * must leave it 1. For COPY, wizard.choosing_target_dir decides which directory an answer belongs
 * to, and accepting the source advances it. The drive step must have run first, because it
 * supplies the drive letters and default directories used here.
 */
#include "services/directory_step.h"

#include <string>
#include <vector>

#include "engine/directory_listing.h"
#include "engine/operation_window.h"
#include "errors/termination.h"
#include "messages/messages.h"
#include "messages/wizard_step.h"
#include "platform/base/ascii.h"
#include "platform/base/module_state.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_entry.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_names.h"
#include "records/operation_kinds.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "screen/cursor.h"
#include "screen/frames.h"
#include "screen/popup_box.h"
#include "screen/text_output.h"
#include "screen/video_copy.h"
#include "ui/key_input.h"
#include "widgets/line_input.h"

// One count for all drives together. Only directory_step_reset sets it back, so separate runs of
// the step add to the same total.
int scan_count = 0;
int start_drive_scanned = 0;

namespace {

// Kept at module level because the listing and the refusal helpers change it while
// run_directory_step is looping on it.
struct DirectoryStepState {
    Window* directory_window = nullptr;
    // The step's own state for one attempt.
    int repeat_step = 0;
    // Set by refuse_entry, which has already closed the window, so that the loop does not close it
    // after take_entry.
    bool refusal_closed_window = false;
    std::string entry;        // upper-cased, in the host's bytes: what is shown
    std::string typed_entry;  // as typed, in the host's bytes: what is resolved
    std::string prefix;       // the drive letter and ":"
    bool operator==(const DirectoryStepState&) const = default;
};
ModuleState<DirectoryStepState> state("services/directory_step");

// Covers the two counters that live outside the state object. It must stay in agreement with what
// directory_step_reset clears.
bool scans_fresh() {
    return scan_count == 0 && start_drive_scanned == 0;
}
ModuleRecords records("services/directory_step", "records scan_count start_drive_scanned",
                      directory_step_reset, scans_fresh);

constexpr int WINDOW_TOP = 7, WINDOW_LEFT = 6, WINDOW_ROWS = 7;
constexpr int WINDOW_FG = 1, WINDOW_BG = 3, WINDOW_FRAME = 2, FRAME_FG = 14, FRAME_BG = 1;
// Screen coordinates, not window ones: one row below WINDOW_TOP and one column right of
// WINDOW_LEFT. Moving the window means moving these too.
constexpr int HEADING_ROW = 8, HEADING_COLUMN = 7;
// Equal to WINDOW_BG, so a heading written straight to the screen blends with the window's fill.
constexpr int HEADING_BG = 3;
constexpr const char* DEFAULT_LINE =
    "Press the ENTER key to choose the default drive and directory.";
constexpr const char* EXAMPLE_LINE = "Or select another directory.  Example: \\BIN";
constexpr const char* INPUT_BLANKS = "                                         ";  // 41
// Rows inside the window. WINDOW_ROWS is 7, so rows run from 0 to 6 and the input field takes the
// last one.
constexpr int DEFAULT_DIR_LINE = 3, DEFAULT_LINE_ROW = 1, EXAMPLE_ROW = 5, INPUT_ROW = 6;

constexpr int INVALID_TOP = 17, INVALID_LEFT = 25, INVALID_BOTTOM = 21, INVALID_RIGHT = 53;
constexpr int INVALID_FILL_FG = 3, INVALID_FILL_BG = 0, INVALID_FRAME_FG = 0, INVALID_FRAME_BG = 8;
constexpr int INVALID_TEXT_FG = 15, INVALID_TEXT_BG = 0;
constexpr const char* INVALID_TEXT = "     INVALID DIRECTORY!";
constexpr const char* RESELECT_TEXT = " Press any key to reselect";

constexpr int NOTICE_TOP = 12, NOTICE_LEFT = 16, NOTICE_ROWS = 8, NOTICE_COLUMNS = 46;
constexpr int NOTICE_FG = 15, NOTICE_BG = 0, NOTICE_FRAME = 1, NOTICE_FRAME_FG = 0,
              NOTICE_FRAME_BG = 8;
constexpr const char* NOTICE_LINES[] = {
    "The directory chosen for this operation does",
    "does not exist on this drive.",
};
constexpr const char* NOTICE_DEFAULT = "The default directory will be used";
constexpr const char* NOTICE_KEY = "          Press any key to continue";

constexpr int SAME_DIRECTORY = 5;
// Length of a root path. It is the one directory path that already ends in a backslash.
constexpr int ROOT_LENGTH = 3;  // "C:\"

bool has_target() {
    return operation_kind_row().has_target;
}
// True only for the second question of a COPY. An operation without a target gives false whatever
// the counter holds.
bool choosing_target() {
    return has_target() && wizard.choosing_target_dir != 0;
}

// Without a backslash after the colon, so "C:" joined to "BIN" is relative to the drive's current
// directory, while "C:" joined to "\BIN" starts at the root.
std::string drive_prefix(char letter) {
    return std::string(1, letter) + ":";
}

// "C:\BIN" gives "\BIN". A bare "C:" or anything shorter gives an empty string, which also keeps
// substr within range.
std::string without_drive(const std::string& path) {
    return path.size() > 2 ? path.substr(2) : std::string();
}

// COPY keeps a home directory for each side because default_dir is overwritten when the target
// drive is checked.
const std::string& default_shown() {
    if (!has_target()) return operation.default_dir;
    return choosing_target() ? operation.target_home_dir : operation.source_home_dir;
}

// May be called when no window is open. Clearing the pointer is what makes the repeated calls from
// the listing, the refusals and the loop's end harmless.
void close_directory_window() {
    if (!state->directory_window) return;
    window_close(state->directory_window);
    state->directory_window = nullptr;
}

// Used when the operation kind gives its heading a foreground of its own instead of the window's
// colours.
void write_direct(const char* text, int foreground) {
    put_string_at(HEADING_ROW, HEADING_COLUMN, foreground, HEADING_BG, text);
}

void open_directory_window() {
    state->directory_window = window_open({.top = WINDOW_TOP,
                                           .left = WINDOW_LEFT,
                                           .rows = WINDOW_ROWS,
                                           .cols = DIRECTORY_INPUT_MAXIMUM,
                                           .fill = {WINDOW_FG, WINDOW_BG},
                                           .frame = WINDOW_FRAME,
                                           .frame_colours = {FRAME_FG, FRAME_BG},
                                           .title = "",
                                           .footer = ""});
    if (!state->directory_window) terminate_program(TERMINATE_NO_MEMORY);
    const OperationKindRow& kind = operation_kind_row();
    const char* heading =
        choosing_target() ? kind.target_directory_heading : kind.directory_heading;
    if (kind.directory_heading_fg == IN_WINDOW_COLOURS) {
        window_goto(0, 0);
        window_puts(state->directory_window, heading);
    } else {
        write_direct(heading, kind.directory_heading_fg);
    }
    window_goto(DEFAULT_LINE_ROW, 0);
    window_puts(state->directory_window, DEFAULT_LINE);
    window_goto(DEFAULT_DIR_LINE, 0);
    // A directory name may contain a percent sign, so it is passed as an argument to "%s" and not
    // as the format itself.
    window_printf(state->directory_window, 0, "%s", screen_text(default_shown()).c_str());
    window_goto(EXAMPLE_ROW, 0);
    window_puts(state->directory_window, EXAMPLE_LINE);
}

// Makes the directory current on its drive to prove it can be entered, then
// puts the drive's previous directory back. resolved: the path as the
// platform then reported it, with the real names.
bool try_directory(const std::string& path, std::string* resolved = nullptr) {
    // A drive must be named, since the previous directory is looked up and restored for that
    // drive. "c:\BIN" gives drive 2.
    if (path.size() < 2 || path[1] != ':') return false;
    const int drive = ascii_upper(path[0]) - 'A';
    // Must be read before the change, or there would be nothing to go back to. When the change
    // fails, the early return has nothing to undo.
    const std::string previous = dos_drive_directory(drive);
    if (dos_change_directory(path) != 0) return false;
    // Read while the tried directory is still current. After the next line the drive would report
    // the previous one.
    if (resolved) *resolved = dos_drive_directory(drive);
    dos_change_directory(previous);
    return true;
}

// The directory is held as well as proved: the run must find the same one.
bool try_and_hold(const std::string& path, std::string& resolved, DirectoryRef& held) {
    held.reset();
    if (!try_directory(path, &resolved)) return false;
    if (dos_open_directory(resolved, held) == 0) return true;
    held.reset();
    return false;
}

// Made once, by the step that chose it: the run takes the value whole.
void hold_source(const std::string& resolved, const DirectoryRef& held) {
    operation.source_chosen = ChosenDirectory{resolved, {}, held};
}
void hold_target(const std::string& resolved, const DirectoryRef& held) {
    operation.target_chosen = ChosenDirectory{resolved, {}, held};
}

// Shared ending for a directory that failed its trial. The callers clear whichever operation
// fields they had already filled.
void refuse_entry() {
    invalid_directory_box();
    close_directory_window();
    state->refusal_closed_window = true;
    state->repeat_step = 1;
}

// A COPY source that could not be entered: the entry is forgotten and the
// next directory step asks for the source again.
void refuse_source_entry() {
    operation.dir_input.clear();
    operation.source_dir.clear();
    operation.source_dir_full.clear();
    refuse_entry();
    // Undoes the increment made before the trial. Without it the next pass of the loop would ask
    // for the target while no source is set.
    wizard.choosing_target_dir = 0;
}

// A directory chosen anew is the one used, whatever LAST CHOICE left.
void source_accepted() {
    operation.source_dir_missing = 0;
    operation.use_default_dir = 0;
}
void target_accepted() {
    operation.target_dir_missing = 0;
}

// The log goes in the start-up directory, whichever directory is chosen. "C:\" is 3 characters and
// gives "C:\" plus the name, while "C:\APP" needs a backslash put between.
std::string log_path_for(const char* name) {
    const std::string& home = startup_directory;
    return home.size() == ROOT_LENGTH ? home + name : home + "\\" + name;
}

// A target that is the source directory itself, whatever letters reach it.
bool target_is_source() {
    // Held references are compared first because one directory can be reached by different texts.
    // Paths are compared only when either side has no reference, and only an answer of 1 counts as
    // the same.
    if (operation.source_chosen.held && operation.target_chosen.held) {
        return dos_same_directory(operation.source_chosen.held, operation.target_chosen.held) == 1;
    }
    // The platform's own spelling is preferred, with the text field as the fallback when no exact
    // path was stored.
    const std::string& source = operation.source_chosen.exact.empty()
                                    ? operation.source_dir_full
                                    : operation.source_chosen.exact;
    return dos_same_file(operation.target_dir, source) == 1;
}

// Call it after hold_target, because it reads target_chosen. A match asks for the target again and
// leaves the source as it was, since choosing_target_dir is not touched.
void same_directory_test() {
    if (!target_is_source()) return;
    validation_message(SAME_DIRECTORY);
    state->repeat_step = 1;
}

// Takes an entry that depends on the drive's current directory. Mode 0 is an operation without a
// target; any other mode is a COPY, whose side comes from choosing_target(). With C: standing in
// \WORK, an entry of BIN is tried as "C:BIN", source_dir_full becomes "C:\WORK\BIN" and, in mode
// 0, source_dir becomes "\WORK\BIN".
void resolve_relative_dir(int mode) {
    std::string resolved;
    DirectoryRef held;
    if (mode == 0) {
        // A provisional value in the upper-cased form. Success replaces it with the resolved path
        // and failure clears it.
        operation.dir_input = state->prefix + state->entry;
        state->repeat_step = 0;
        if (!try_and_hold(state->prefix + state->typed_entry, resolved, held)) {
            operation.dir_input.clear();
            operation.source_dir.clear();
            refuse_entry();
            dos_change_directory(startup_directory);
            return;
        }
        // Stored resolved: a later change of the drive's directory cannot move it.
        operation.source_dir_full = resolved;
        operation.source_dir = without_drive(resolved);
        operation.dir_input = resolved;
        hold_source(resolved, held);
        source_accepted();
        return;
    }
    if (!choosing_target()) {
        operation.source_dir = state->entry;
        operation.source_dir_full = state->prefix + state->entry;
        // Advanced before the trial, so from here choosing_target() is already true. The failure
        // branch sets it back to 0.
        ++wizard.choosing_target_dir;
        state->repeat_step = 0;
        if (!try_and_hold(state->prefix + state->typed_entry, resolved, held)) {
            refuse_source_entry();
        } else {
            operation.source_dir_full = resolved;
            operation.dir_input = resolved;
            hold_source(resolved, held);
            source_accepted();
        }
        operation.log_path = log_path_for(operation_kind_row().log_name);
        return;
    }
    // The target's prefix is built from its own drive letter, because state->prefix holds the
    // source drive.
    operation.target_dir = drive_prefix(operation.target_drive_letter) + state->entry;
    state->repeat_step = 0;
    if (!try_and_hold(drive_prefix(operation.target_drive_letter) + state->typed_entry, resolved,
                      held)) {
        operation.dir_input.clear();
        operation.target_dir.clear();
        refuse_entry();
        return;
    }
    // Replaces the provisional text, so the stored target no longer depends on the drive's current
    // directory.
    operation.target_dir = resolved;
    hold_target(resolved, held);
    target_accepted();
    same_directory_test();
}

// Takes ENTER alone or an entry that is_relative turned down, for an operation without a target.
void take_absolute_dir() {
    state->repeat_step = 0;
    std::string resolved;
    DirectoryRef held;
    if (state->entry.empty()) {
        // The default directory may have gone since the drive step.
        if (!try_and_hold(operation.default_dir, resolved, held)) {
            refuse_entry();
            return;
        }
        // The text fields take the default as it was stored, while source_chosen receives the path
        // and reference just proved.
        operation.source_dir = without_drive(operation.default_dir);
        operation.source_dir_full = operation.default_dir;
        hold_source(resolved, held);
        source_accepted();
        return;
    }
    // These fields hold the upper-cased text. The trial uses typed_entry, whose letters keep their
    // case, and the real names go into source_chosen.
    operation.source_dir = state->entry;
    operation.dir_input = state->prefix + state->entry;
    operation.source_dir_full = operation.dir_input;
    if (!try_and_hold(state->prefix + state->typed_entry, resolved, held)) {
        operation.dir_input.clear();
        operation.source_dir.clear();
        operation.source_dir_full.clear();
        refuse_entry();
        return;
    }
    hold_source(resolved, held);
    source_accepted();
}

// The COPY counterpart of take_absolute_dir, for both questions. Each side has its own default for
// an empty entry, and a successful source moves the wizard on to the target.
void take_absolute_dir_copy() {
    state->repeat_step = 0;
    std::string resolved;
    DirectoryRef held;
    if (!choosing_target()) {
        if (state->entry.empty()) {
            if (!try_and_hold(operation.source_home_dir, resolved, held)) {
                refuse_entry();
            } else {
                operation.source_dir_full = operation.source_home_dir;
                operation.source_dir = without_drive(operation.source_home_dir);
                // Here the counter moves only after the trial has succeeded, so a refused default
                // needs no undoing and plain refuse_entry is enough.
                ++wizard.choosing_target_dir;
                hold_source(resolved, held);
                source_accepted();
            }
        } else {
            operation.source_dir = state->entry;
            operation.source_dir_full = state->prefix + state->entry;
            // Here it moves before the trial, which is why a failure must go through
            // refuse_source_entry.
            ++wizard.choosing_target_dir;
            const bool entered = try_and_hold(state->prefix + state->typed_entry, resolved, held);
            operation.source_dir_missing = entered ? 0 : -1;
            if (!entered) {
                refuse_source_entry();
            } else {
                hold_source(resolved, held);
                source_accepted();
            }
        }
        operation.log_path = log_path_for(operation_kind_row().log_name);
        return;
    }
    if (state->entry.empty()) {
        if (!try_and_hold(operation.default_dir, resolved, held)) {
            refuse_entry();
            return;
        }
        // By the time the target is asked for, check_drive has put the target drive's directory in
        // default_dir as well as in target_home_dir.
        operation.target_dir = operation.default_dir;
    } else {
        operation.target_dir = drive_prefix(operation.target_drive_letter) + state->entry;
        if (!try_and_hold(drive_prefix(operation.target_drive_letter) + state->typed_entry,
                          resolved, held)) {
            operation.dir_input.clear();
            operation.target_dir.clear();
            refuse_entry();
            return;
        }
    }
    hold_target(resolved, held);
    target_accepted();
    same_directory_test();
}

// Expects upper-cased text, so testing A to Z covers lower-case entries too. "BIN", "2024", ".."
// and "..\BIN" are relative. "\BIN", "..BIN" and an empty entry are not.
bool is_relative(const std::string& typed) {
    if (typed.rfind("..", 0) == 0) return typed.size() == 2 || typed[2] == '\\';
    if (typed.empty()) return false;
    const char first = typed[0];
    return (first >= 'A' && first <= 'Z') || (first >= '0' && first <= '9');
}

std::string upper_cased(const char* typed) {
    std::string text(typed);
    for (char& c : text)
        c = ascii_upper(c);
    return text;
}

// Splits the line into its two forms and picks the routine that takes it. An empty line, which
// stands for the default directory, goes to the absolute routines.
void take_entry(const char* typed) {
    const std::string shown = upper_cased(typed);
    state->entry = host_name_from_display(shown);
    state->typed_entry = host_name_from_display(typed);
    // Left alone for a COPY target, whose routines build the prefix from target_drive_letter.
    if (!choosing_target()) state->prefix = drive_prefix(operation.source_drive_letter);
    if (is_relative(shown)) {
        resolve_relative_dir(has_target() ? 1 : 0);
    } else if (has_target()) {
        take_absolute_dir_copy();
    } else {
        take_absolute_dir();
    }
}

// The start-up drive's list is kept for the next F1, so only another drive's list is given up.
void release_listing(bool other_drive) {
    if (other_drive) directory_list_release_other();
}

}  // namespace

Window* directory_window() {
    return state->directory_window;
}

void directory_step_reset() {
    state.reset();
    scan_count = 0;
    start_drive_scanned = 0;
}

StepExit run_directory_step(StepMode mode) {
    StepExit how = StepExit::accepted;
    do {
        // Starts each pass as unfinished. Only a branch that accepts an entry or leaves on ESC
        // sets it to 0.
        state->repeat_step = 1;
        step_begin(nullptr);
        wizard.back_from_dir = 0;
        wizard.back_from_target_dir = 0;
        state->refusal_closed_window = false;
        operation.dir_input.clear();

        help_line(HELP_LINE_LISTING);
        open_directory_window();
        // Points F1 at the source drive. For a COPY target the letter is left as accept_drive set
        // it.
        if (!choosing_target() && !operation.source_home_dir.empty()) {
            operation.list_drive_letter = operation.source_home_dir[0];
        }
        window_goto(INPUT_ROW, 0);
        window_puts(state->directory_window, INPUT_BLANKS);
        // Writing the blanks moved the position along the row, so it is put back to the start of
        // the field before input.
        window_goto(INPUT_ROW, 0);
        // Sized in bytes, not places: 66 places of LINE_INPUT_PLACE_BYTES each, and 2 more. The
        // zero fill makes it an empty string before anything is typed.
        char typed[DIRECTORY_INPUT_MAXIMUM * LINE_INPUT_PLACE_BYTES + 2] = {};
        cursor_on();
        const int ended = line_input(DIRECTORY_INPUT_MAXIMUM, EXIT_ENTER, KEY_ESC, 0,
                                     DELETE_BACKSPACE, typed, 0, KEY_F1, true);
        cursor_off();

        how = StepExit::accepted;
        // The key that ended the field tells F1 and ESC apart from a typed
        // character with the same byte.
        if (ended == KEY_F1) {
            if (directory_listing_step() != 0) {
                state->repeat_step = 1;
                // Leaving the listing returns to the input field. An ESC counted there must not be
                // taken as leaving the whole step.
                wizard.esc_pressed = 0;
            }
            run_state.listing_mode = 0;
        } else if (ended == KEY_ESC) {
            how = StepExit::esc;
            state->repeat_step = 0;
        } else {
            take_entry(typed);
            if (!state->refusal_closed_window) close_directory_window();
        }
    } while (state->repeat_step);
    close_directory_window();
    help_line(HELP_LINE_BLANK);
    // ESC leaves choosing_target_dir as it was when the question was asked, so it still tells
    // which of the two flags applies.
    int* back_flag = choosing_target() ? &wizard.back_from_target_dir : &wizard.back_from_dir;
    return step_leave(StepKind::directory, mode, how, back_flag);
}

int directory_step(StepMode mode) {
    run_directory_step(mode);
    return wizard.step_result;
}

// Has two kinds of failure. A non-zero return means no choice was made; a refused drive or
// directory returns 0 with repeat_step set to 1, so the caller must look at both.
int directory_listing_step() {
    close_directory_window();
    help_line(HELP_LINE_BLANK);
    run_state.listing_mode = LISTING_MODE_DIRECTORIES;
    // In a replay the drive letter comes from the stored directories. An empty one gives 0, which
    // the range test below refuses.
    if (wizard.replay_mode) {
        const std::string& from = !has_target()       ? operation.default_dir
                                  : choosing_target() ? operation.target_home_dir
                                                      : operation.source_home_dir;
        operation.list_drive_letter = from.empty() ? 0 : from[0];
    }
    const char letter = operation.list_drive_letter;
    if (letter < 'A' || letter > 'Z') {
        invalid_directory_box();
        state->repeat_step = 1;
        return 0;
    }
    const bool start_drive = letter - 'A' == startup_drive;
    int listed = 0;
    if (!start_drive) {
        // Counted before scanning, so with a limit of 7 six fresh scans can run and the seventh
        // ends the program instead of starting.
        if (++scan_count >= FRESH_SCAN_LIMIT) terminate_program(TERMINATE_NO_MEMORY);
        other_drive_list = 1;
        listed = list_directories(0);
    } else if (start_drive_scanned) {
        // The kept list is shown again without adding to scan_count.
        listed = list_directories(1);
    } else {
        if (++scan_count >= FRESH_SCAN_LIMIT) terminate_program(TERMINATE_NO_MEMORY);
        listed = list_directories(0);
        // Too big to list: the next listing scans again.
        start_drive_scanned = listed == LISTING_TOO_LONG ? 0 : 1;
    }
    if (listed != 0) {
        // The list of another drive is given up here as well, so leaving without a choice does not
        // keep it.
        release_listing(!start_drive);
        state->repeat_step = 1;
        return listed;
    }

    // The real path, not the text shown: a cut text can name another directory.
    std::string path = directory_path_of(letter, chosen_directory());
    // A path whose text names another directory: reached by its exact names.
    const std::vector<std::string> names = directory_names_of(letter, chosen_directory());
    // Comes after the path and the names have been taken from the chosen entry, because both are
    // looked up in the listing.
    release_listing(!start_drive);
    state->repeat_step = 0;
    std::string resolved;
    DirectoryRef held;
    // Exact names, when present, decide alone and the text path is not tried. Otherwise the path
    // gets the same trial as a typed entry.
    const bool reached = !names.empty() ? directory_open_by_names(letter, names, held) == 0
                                        : !path.empty() && try_and_hold(path, resolved, held);
    if (!reached) {
        invalid_directory_box();
        state->repeat_step = 1;
        return 0;
    }
    // The trial that normally fills resolved did not run for a directory opened by names, so both
    // texts are built from the names.
    if (!names.empty()) path = resolved = directory_text_of_names(letter, names);
    const char* log_name = operation_kind_row().log_name;
    if (log_name && !choosing_target()) operation.log_path = log_path_for(log_name);
    if (!choosing_target()) {
        operation.source_dir_full = path;
        operation.source_dir = without_drive(path);
        // Nothing needs undoing here, as the directory has already been reached before the counter
        // moves.
        if (has_target()) ++wizard.choosing_target_dir;
        hold_source(resolved, held);
        // Must follow hold_source, which empties the names.
        operation.source_chosen.names = names;
        source_accepted();
        return 0;
    }
    operation.target_dir = path;
    hold_target(resolved, held);
    operation.target_chosen.names = names;
    target_accepted();
    same_directory_test();
    return 0;
}

// Waits for a key and then puts back the whole saved screen last, so whatever was drawn since that
// screen was saved is gone as well.
void invalid_directory_box() {
    help_line(HELP_LINE_BLANK);
    PopupBox* box =
        popup_open(INVALID_TOP, INVALID_LEFT, INVALID_BOTTOM, INVALID_RIGHT, FRAME_SINGLE,
                   INVALID_FILL_FG, INVALID_FILL_BG, INVALID_FRAME_FG, INVALID_FRAME_BG);
    if (!box) terminate_program(TERMINATE_NO_MEMORY);
    popup_goto(box, 0, 0);
    popup_print(box, INVALID_TEXT, INVALID_TEXT_FG, INVALID_TEXT_BG, 1);
    popup_goto(box, 2, 0);
    popup_print(box, RESELECT_TEXT, INVALID_TEXT_FG, INVALID_TEXT_BG, 1);
    read_key(0);
    set_cursor(0, 0);
    popup_close(box);
    restore_whole_screen(saved_screen.data());
}

// The window has rows 0 to 7: two lines of text, the missing directory on row 2, the default on
// rows 4 and 5, and the key prompt on row 7.
void missing_directory_notice() {
    Window* window = window_open({.top = NOTICE_TOP,
                                  .left = NOTICE_LEFT,
                                  .rows = NOTICE_ROWS,
                                  .cols = NOTICE_COLUMNS,
                                  .fill = {NOTICE_FG, NOTICE_BG},
                                  .frame = NOTICE_FRAME,
                                  .frame_colours = {NOTICE_FRAME_FG, NOTICE_FRAME_BG},
                                  .title = "",
                                  .footer = ""});
    if (!window) terminate_program(TERMINATE_NO_MEMORY);
    for (int line = 0; line < 2; ++line) {
        window_goto(line, 0);
        window_puts(window, NOTICE_LINES[line]);
    }
    // In the later pass of a replayed COPY the missing directory is the target. In every other
    // case it is the source.
    const std::string& missing =
        has_target() && wizard.replay_pass != 0 ? operation.target_dir : operation.source_dir_full;
    window_goto(2, 0);
    // Typed or remembered: shown as its field showed it.
    window_printf(window, 0, "%s ", typed_name_to_display(missing).c_str());
    window_goto(4, 0);
    window_puts(window, NOTICE_DEFAULT);
    window_goto(5, 0);
    window_printf(window, 0, "%s ", screen_text(operation.default_dir).c_str());
    window_goto(7, 0);
    window_puts(window, NOTICE_KEY);
    read_key(0);
    window_close(window);
    // Stays set until a new source is accepted, when source_accepted clears it.
    operation.use_default_dir = 1;
}
