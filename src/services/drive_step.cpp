/*
 * Shows the drive list until one usable drive, the main menu, ESC or Quit is chosen. A picked row
 * is turned into a letter and a number, the drive is tested by asking for its free space, and its
 * current directory is stored as the default that the directory step offers. A COPY goes through
 * this step once for each side, and an empty source_drive_letter is what tells accept_drive that
 * the source is being chosen. Drive numbers are stored from 1, while the DOS calls take them from
 * 0.
 */
#include "services/drive_step.h"

#include <cstdint>
#include <iterator>

#include "errors/termination.h"
#include "messages/messages.h"
#include "messages/wizard_step.h"
#include "platform/dos/dos_drive.h"
#include "records/operation_kinds.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "screen/cursor.h"
#include "screen/frames.h"
#include "screen/popup_box.h"
#include "screen/text_output.h"
#include "screen/video_copy.h"
#include "services/pick_items.h"
#include "ui/key_input.h"

namespace {

constexpr const char* DRIVE_ITEMS[] = {
    "A Drive A:", "B Drive B:", "C Drive C:", "D Drive D:",  "E Drive E:",
    "F Drive F:", "G Drive G:", "H Drive H:", "M Main Menu", "Q Quit",
};
constexpr int DRIVE_ITEM_COUNT = 10;
// Positions in DRIVE_ITEMS. The rows before them must stay in letter order from A, because
// accept_drive works out the letter from the position.
constexpr int MAIN_MENU_ITEM = 8, QUIT_ITEM = 9;
constexpr std::size_t DRIVE_TEXT_BYTES = 20;

constexpr int LIST_TOP = 10, LIST_LEFT = 15, LIST_FG = 14, LIST_BG = 1, LIST_MARK_FG = 6;

constexpr int SINGLE_DRIVE_REQUIRED = 6;  // the validation message

struct BoxLine {
    int line;
    const char* text;
};
constexpr int BOX_FILL_FG = 3, BOX_FILL_BG = 0, BOX_FRAME_FG = 0, BOX_FRAME_BG = 8;
constexpr int BOX_TEXT_FG = 15, BOX_TEXT_BG = 0;

constexpr int WARNING_TOP = 12, WARNING_LEFT = 22, WARNING_BOTTOM = 18, WARNING_RIGHT = 58;
constexpr BoxLine WARNING_LINES[] = {
    {0, "             !WARNING!"},
    {1, " Copy to same drive requires a"},
    {2, " different directory specification"},
    {4, "     Press any key to continue"},
};

constexpr int ERROR_TOP = 16, ERROR_LEFT = 23, ERROR_BOTTOM = 22, ERROR_RIGHT = 57;
constexpr BoxLine ERROR_LINES[] = {
    {0, "          DISK ERROR!"},
    {3, " Press any key to reselect drive"},
};
// Screen coordinates inside the box, whose rows run from 16 to 22. They must move with ERROR_TOP
// and ERROR_LEFT.
constexpr int ERROR_DRIVE_ROW = 19, ERROR_DRIVE_COLUMN = 24;
constexpr const char* ERROR_DRIVE_FORMAT = "  Drive %c: is an invalid drive!";
constexpr int DRIVE_LETTERS = 26;

// Depends on choosing_target_dir, which the directory step advances once a COPY source is
// accepted.
bool copy_target() {
    return operation_kind_row().has_target && wizard.choosing_target_dir != 0;
}

// Uses choosing_source_drive, not the flag copy_target reads: any value but 1 gives a COPY the
// target's title.
const char* list_title() {
    const OperationKindRow& kind = operation_kind_row();
    if (kind.has_target && wizard.choosing_source_drive != 1) return kind.target_drive_title;
    return kind.drive_title;
}

PopupBox* open_message_box(int top, int left, int bottom, int right) {
    PopupBox* box = popup_open(top, left, bottom, right, FRAME_SINGLE, BOX_FILL_FG, BOX_FILL_BG,
                               BOX_FRAME_FG, BOX_FRAME_BG);
    if (!box) terminate_program(TERMINATE_NO_MEMORY);
    return box;
}

void write_lines(PopupBox* box, const BoxLine* lines, int count) {
    for (int i = 0; i < count; ++i) {
        popup_goto(box, lines[i].line, 0);
        popup_print(box, lines[i].text, BOX_TEXT_FG, BOX_TEXT_BG, 1);
    }
}

// Only informs. The drive stays chosen, and the directory step later refuses a target that is the
// source directory.
void same_drive_warning() {
    restore_whole_screen(saved_screen.data());
    PopupBox* box = open_message_box(WARNING_TOP, WARNING_LEFT, WARNING_BOTTOM, WARNING_RIGHT);
    write_lines(box, WARNING_LINES, static_cast<int>(std::size(WARNING_LINES)));
    read_key();
    popup_close(box);
}

void disk_error_box(int drive_number) {
    // The letter of the drive tested: in a replay no drive has been picked
    // from the list, so the list's letter would name none.
    const char letter = drive_number >= 1 && drive_number <= DRIVE_LETTERS
                            ? static_cast<char>('A' + drive_number - 1)
                            : '?';
    restore_whole_screen(saved_screen.data());
    PopupBox* box = open_message_box(ERROR_TOP, ERROR_LEFT, ERROR_BOTTOM, ERROR_RIGHT);
    write_lines(box, ERROR_LINES, static_cast<int>(std::size(ERROR_LINES)));
    // The line with the drive letter needs formatting, so it is written straight to the screen
    // after the box and its fixed lines are drawn.
    set_cursor(ERROR_DRIVE_ROW, ERROR_DRIVE_COLUMN);
    screen_printf(0, BOX_TEXT_FG, BOX_TEXT_BG, ERROR_DRIVE_FORMAT, letter);
    read_key();
    popup_close(box);
}

// The free space itself is not used; only the success of the call matters. Number 3 asks about
// drive 2, which is C:, and 0 is refused before it could become -1.
bool drive_answers(int drive_number) {
    std::uint64_t bytes = 0;
    return drive_number >= 1 && dos_free_space(drive_number - 1, bytes) == 0;
}

}  // namespace

// Returns 0 when the drive answers and -1 after the error box has been shown. Defaults are stored
// only on success, so a failed drive leaves the earlier ones in place.
int check_drive() {
    // The first pass of a replayed COPY tests the source drive. Otherwise the drive tested is the
    // one accepted last.
    const int tested = wizard.replay_copy != 0 && wizard.replay_pass == 0
                           ? operation.source_drive_number
                           : operation.last_drive_number;
    if (!drive_answers(tested)) {
        disk_error_box(tested);
        return -1;
    }
    if (copy_target()) {
        // default_dir is shared by both sides, so each side also keeps its own copy for the
        // directory step.
        operation.default_dir = dos_drive_directory(operation.last_drive_number - 1);
        operation.target_home_dir = operation.default_dir;
    } else {
        operation.default_dir = dos_drive_directory(operation.source_drive_number - 1);
        operation.source_home_dir = operation.default_dir;
    }
    return 0;
}

// Expects a drive row, 0 to 7. Index 2 gives letter C and number 3. The result is that of
// check_drive, so non-zero means another drive must be picked.
int accept_drive(int index) {
    const char letter = static_cast<char>('A' + index);
    if (operation.source_drive_letter == 0) {
        operation.source_drive_letter = letter;
        operation.source_drive_index = index;
        operation.source_drive_number = index + 1;
    } else {
        operation.target_drive_letter = letter;
    }
    operation.list_drive_letter = letter;
    // Must be set before check_drive, which tests this number.
    operation.last_drive_number = index + 1;
    // SEARCH and DELETE have no target letter, so this is a COPY within one drive.
    if (operation.target_drive_letter == operation.source_drive_letter) same_drive_warning();
    return check_drive();
}

StepExit run_drive_step(StepMode mode) {
    StepExit how = StepExit::accepted;
    for (;;) {
        step_begin(nullptr);
        wizard.back_from_drive = 0;
        wizard.back_from_target_drive = 0;
        restore_whole_screen(saved_screen.data());

        const char* title = list_title();
        const bool has_target = operation_kind_row().has_target;
        // Clearing the source letter makes accept_drive store the next pick as the source, also
        // after a failed attempt. While a COPY target is chosen it is kept, so the pick goes to
        // the target.
        if (!has_target || wizard.choosing_source_drive == 1) operation.source_drive_letter = 0;
        if (has_target) operation.target_drive_letter = 0;

        // Built anew in each round, so the marks of a refused choice do not carry over.
        PickItems items(DRIVE_ITEMS, DRIVE_ITEM_COUNT, DRIVE_TEXT_BYTES);
        set_selection_help_drive_variant(1);
        selection_help_box();
        step_pick_list({LIST_TOP, LIST_LEFT, items.items(), DRIVE_ITEM_COUNT, DRIVE_ITEM_COUNT,
                        LIST_FG, LIST_BG, LIST_MARK_FG, PICK_CHECK_MARK_LEFT, FRAME_DOUBLE, title,
                        0, KEY_F1, nullptr});
        if (wizard.esc_pressed > 0) {
            // The list has counted the ESC; the step's end counts it once more.
            how = StepExit::esc;
            break;
        }
        // Tested before the count, so Quit ends the program even when other rows are marked with
        // it.
        if (items.marked(QUIT_ITEM)) terminate_program(TERMINATE_QUIETLY);
        // Refuses no mark as well as several, so first_marked below has exactly one row to find.
        if (items.marked_count() != 1) {
            validation_message(SINGLE_DRIVE_REQUIRED);
            continue;
        }
        selection_help_close();
        const int chosen = items.first_marked();
        // Must come before accept_drive, which would turn row 8 into drive I.
        if (chosen == MAIN_MENU_ITEM) {
            how = StepExit::tab;
            break;
        }
        // A drive that fails its test leads to another round with a fresh list.
        if (accept_drive(chosen) == 0) break;
    }
    int* back = copy_target() ? &wizard.back_from_target_drive : &wizard.back_from_drive;
    return step_leave(StepKind::drive, mode, how, back);
}

int drive_step(StepMode mode) {
    run_drive_step(mode);
    return wizard.step_result;
}
