#include "messages/messages.h"

#include "errors/termination.h"
#include "platform/base/ascii.h"
#include "platform/base/module_state.h"
#include "platform/base/video_memory.h"
#include "platform/dos/dos_drive.h"
#include "platform/host/heap.h"
#include "records/operation_kinds.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "screen/cursor.h"
#include "screen/frames.h"
#include "screen/text_output.h"
#include "screen/video_copy.h"
#include "ui/key_input.h"
#include "ui/window_stack.h"

namespace {

struct MessagesState {
    // Two bytes a cell, the character and its colour attribute.
    std::array<std::uint8_t, SUMMARY_IMAGE_ROWS * SUMMARY_IMAGE_COLUMNS * 2> summary_image{};
    // Holds for one box: selection_help_box reads it and sets it back to 0.
    int selection_help_drive_variant = 0;
    PopupBox* selection_help = nullptr;
    // The validation box's own copy of the screen, for the messages that leave
    // the step's screen as it was.
    std::array<std::uint8_t, PAGE_CELLS * 2> message_screen{};
    bool operator==(const MessagesState&) const = default;
};
ModuleState<MessagesState> state("messages/messages");

constexpr const char* HELP_TEXTS[] = {
    "Press ESC to reselect.",
    "Press the TAB bar to return to the Main Menu.",
    "Press ESC to terminate.",
    "Press F1, for Directory Listing.",
};
constexpr int HELP_ROW = 24;
// Raise this with any longer text, or the end of that text would remain on the row when the next
// one is written.
constexpr int HELP_BLANKS = 45;  // the longest text
constexpr int HELP_BLANK_FG = 7, HELP_BLANK_BG = 7, HELP_FG = 7, HELP_BG = 1;

struct ValidationText {
    const char* first;
    const char* second;  // null for one-line messages
};
// Indexed directly by the message code, so the order of the entries must follow the codes. The
// leading blanks centre each text in the box.
constexpr ValidationText VALIDATION_TEXTS[VALIDATION_LAST_CODE + 1] = {
    {"          INCORRECT OPTIONS!", nullptr},
    {"           INVALID FORMAT!", nullptr},
    {"        NO PREVIOUS SELECTION!", nullptr},
    {"   FILE CANNOT BE COPIED TO ITSELF!", nullptr},
    {"  SELECTED DIRECTORY DOES NOT EXIST", nullptr},
    {"  CANNOT COPY TO THE SAME DIRECTORY", nullptr},
    {"  SINGLE DRIVE SELECTION IS REQUIRED", nullptr},
    {"     A SEARCH OPTION IS REQUIRED", nullptr},
    {"       A COPY OPTION IS REQUIRED", nullptr},
    {"     A DELETE OPTION IS REQUIRED", nullptr},
    {"          NO FILES SELECTED", nullptr},
    {"      PREVIEW LIMIT IS 250 FILES", " PLEASE, FURTHER LIMIT SEARCH CRITERA"},
    {"   ESC DETECTED! NO FILES SELECTED", nullptr},
    {" A SINGLE DIRECTORY SELECTION REQUIRED", nullptr},
    {"        DIRECTORY LIMIT IS 250", "     DIRECTORIES CANNOT BE LISTED"},
    {"   PREVIEW FILENAME LENGTH EXCEEDED", "  RESELECT OPERATION WITHOUT PREVIEW"},
    {" ESC PRESSED! NO DIRECTORY SELECTED", nullptr},
};
constexpr const char* RESELECT_LINE = "      Press any key to reselect";
constexpr int INCORRECT_OPTIONS = 0;
constexpr int FIRST_OWN_SCREEN_CODE = 1, LAST_OWN_SCREEN_CODE = 5;

constexpr const char* CONFIRM_FIRST = " Individual Confirmation of the";
constexpr const char* CONFIRM_OTHER_KEY = "  Press Any Other Key To Reselect";
constexpr const char* RESELECT_FIRST = " Reselect Last File Services";
constexpr const char* RESELECT_SECOND = " Operation.";
constexpr const char* YES_NO = "               Y/N?";

constexpr const char* NO_MATCH_TITLE = " NO MATCH FOUND! ";
constexpr const char* NO_MATCH_FOOTER = " Press any key to continue ";
constexpr int NO_MATCH_TOP = 5, NO_MATCH_LEFT = 6, NO_MATCH_ROWS = 13, NO_MATCH_COLUMNS = 66;
constexpr int NO_MATCH_FG = 1, NO_MATCH_BG = 3, NO_MATCH_FRAME_FG = 14, NO_MATCH_FRAME_BG = 0;
// The window shows the image without its last row, the summary's question.
constexpr int NO_MATCH_IMAGE_ROWS = 11;

constexpr const char* HELP_BOX_OPTIONS = "        SELECT ONE OR MORE";
constexpr const char* HELP_BOX_EXCLUSIVITY = "      Careful of exclusivity";
constexpr const char* HELP_BOX_DRIVE = "          SELECT A DRIVE";
constexpr const char* HELP_BOX_ENTER = "   Press the ENTER key to select   ";
constexpr const char* HELP_BOX_F1 = " Press the F1 key to accept choice ";

struct BoxSpec {
    int top, left, bottom, right;
    int fill_fg, fill_bg, frame_fg, frame_bg;
};
// The rows between top and bottom match the lines written: 17 to 22 leaves four, 12 to 19 leaves
// six and 8 to 14 leaves five. A further line of text needs a taller box.
constexpr BoxSpec VALIDATION_BOX = {17, 19, 22, 58, 3, 0, 0, 8};
constexpr BoxSpec YES_NO_BOX = {12, 21, 19, 57, 15, 0, 8, 1};
constexpr BoxSpec SELECTION_HELP_BOX = {8, 40, 14, 76, 3, 0, 8, 1};
constexpr int BOX_TEXT_FG = 15, BOX_TEXT_BG = 0;

constexpr int BOX_LINES = 6;                          // the most any of the boxes writes
using BoxLines = std::array<const char*, BOX_LINES>;  // by interior line; null: none

void restore_saved_screen() {
    restore_whole_screen(saved_screen.data());
}

// Does not return null: without memory the program ends here. A null entry is skipped but keeps
// its place, which is how the blank lines between texts come about.
PopupBox* open_box_with_lines(const BoxSpec& spec, const BoxLines& lines) {
    PopupBox* box = popup_open(spec.top, spec.left, spec.bottom, spec.right, FRAME_SINGLE,
                               spec.fill_fg, spec.fill_bg, spec.frame_fg, spec.frame_bg);
    if (!box) terminate_program(TERMINATE_NO_MEMORY);
    for (int line = 0; line < BOX_LINES; ++line) {
        if (!lines[line]) continue;
        popup_goto(box, line, 0);
        popup_print(box, lines[line], BOX_TEXT_FG, BOX_TEXT_BG, 1);
    }
    return box;
}

int lower_case(KeyCode key) {
    return ascii_lower(key);
}

// Shows the Y/N box, reads one key and closes the box; the key in lower case.
// only_seen: keys typed before the box was seen do not answer it.
int yes_no_answer(const BoxLines& lines, bool only_seen = false) {
    // The box is gone before the key is judged, so a caller that rejects the answer has to open a
    // new one, as reselect_prompt does. Lower case makes Y and y the same answer.
    PopupBox* box = open_box_with_lines(YES_NO_BOX, lines);
    const int answer = lower_case(only_seen ? read_answer_key() : read_key(0));
    popup_close(box);
    return answer;
}

bool uses_own_screen(int code) {
    return code >= FIRST_OWN_SCREEN_CODE && code <= LAST_OWN_SCREEN_CODE;
}

}  // namespace

// The row is blanked first and the cursor set back, so a short text leaves nothing of a longer
// one. A code outside the table just blanks the row.
void help_line(int code) {
    set_cursor(HELP_ROW, 0);
    put_char_attr(HELP_BLANKS, ' ', HELP_BLANK_FG, HELP_BLANK_BG);
    set_cursor(HELP_ROW, 0);
    constexpr int known = static_cast<int>(sizeof HELP_TEXTS / sizeof HELP_TEXTS[0]);
    if (code >= 0 && code < known) put_string(HELP_TEXTS[code], HELP_FG, HELP_BG);
}

// Codes 1 to 5 take a copy of the screen as it stands and put that back afterwards; all others
// show the box over saved_screen and return to it. An unknown code still gets a box, with just the
// line asking for a key.
void validation_message(int code) {
    const bool own_screen = uses_own_screen(code);
    if (own_screen) {
        save_whole_screen(state->message_screen.data());
    } else {
        restore_saved_screen();
    }
    // Comes after the copy is taken, so the help text blanked here returns with the rest of the
    // screen.
    if (code == FIRST_OWN_SCREEN_CODE || code == LAST_OWN_SCREEN_CODE) help_line(HELP_LINE_BLANK);

    const bool known = code >= 0 && code <= VALIDATION_LAST_CODE;
    const BoxLines lines = {known ? VALIDATION_TEXTS[code].first : nullptr,
                            known ? VALIDATION_TEXTS[code].second : nullptr, nullptr,
                            RESELECT_LINE};
    PopupBox* box = open_box_with_lines(VALIDATION_BOX, lines);
    read_key(0);
    set_cursor(0, 0);
    popup_close(box);

    if (own_screen) {
        restore_whole_screen(state->message_screen.data());
    } else {
        restore_saved_screen();
    }
    // The refused summary may have left another directory current.
    if (code == INCORRECT_OPTIONS) dos_change_directory(startup_directory);
}

int confirm_each_prompt() {
    const BoxLines lines = {
        CONFIRM_FIRST,     operation_kind_row().confirm_each_text, nullptr, YES_NO, nullptr,
        CONFIRM_OTHER_KEY,
    };
    switch (yes_no_answer(lines, true)) {
        case 'y':
            return 1;
        case 'n':
            return 2;
        default:
            return -1;
    }
}

int reselect_prompt() {
    const BoxLines lines = {RESELECT_FIRST, RESELECT_SECOND, nullptr, YES_NO};
    // No other key is accepted as an answer: the box closes and opens again until y or n is typed.
    for (;;) {
        switch (yes_no_answer(lines)) {
            case 'y':
                return 1;
            case 'n':
                return 0;
            default:
                break;
        }
    }
}

const SummaryImage& summary_image() {
    return state->summary_image;
}

int selection_help_drive_variant() {
    return state->selection_help_drive_variant;
}

void set_selection_help_drive_variant(int flag) {
    state->selection_help_drive_variant = flag;
}

PopupBox* selection_help() {
    return state->selection_help;
}

void messages_reset() {
    state.reset();
}

void summary_image_take() {
    // The corners are inclusive, hence the - 1 on rows and columns; without it the copy would be
    // larger than the buffer.
    save_region(SUMMARY_IMAGE_TOP, SUMMARY_IMAGE_LEFT, SUMMARY_IMAGE_TOP + SUMMARY_IMAGE_ROWS - 1,
                SUMMARY_IMAGE_LEFT + SUMMARY_IMAGE_COLUMNS - 1, state->summary_image.data());
}

KeyCode key_box(const KeyBox& box) {
    Window* window = window_open({.top = box.top,
                                  .left = box.left,
                                  .rows = 1,
                                  .cols = box.columns,
                                  .fill = {box.fg, box.bg},
                                  .frame = 2,
                                  .frame_colours = {box.fg, box.bg},
                                  .title = box.title,
                                  .footer = box.footer});
    if (!window) terminate_program(TERMINATE_NO_MEMORY);
    window_puts(window, box.text);
    // The key is returned as read, without folding to lower case, so callers must allow for both
    // cases of a letter.
    const KeyCode key = read_key(0);
    window_close(window);
    return key;
}

int no_match_box() {
    // The saved screen goes back before the window opens, so the box stands on a known background,
    // and again after it closes, which also removes the help line written below it.
    restore_saved_screen();
    Window* window = window_open({.top = NO_MATCH_TOP,
                                  .left = NO_MATCH_LEFT,
                                  .rows = NO_MATCH_ROWS,
                                  .cols = NO_MATCH_COLUMNS,
                                  .fill = {NO_MATCH_FG, NO_MATCH_BG},
                                  .frame = 2,
                                  .frame_colours = {NO_MATCH_FRAME_FG, NO_MATCH_FRAME_BG},
                                  .title = NO_MATCH_TITLE,
                                  .footer = NO_MATCH_FOOTER});
    if (!window) terminate_program(TERMINATE_NO_MEMORY);
    // Rows are stored one after another, so the first rows are the buffer's start.
    restore_region(SUMMARY_IMAGE_TOP, SUMMARY_IMAGE_LEFT,
                   SUMMARY_IMAGE_TOP + NO_MATCH_IMAGE_ROWS - 1,
                   SUMMARY_IMAGE_LEFT + SUMMARY_IMAGE_COLUMNS - 1, state->summary_image.data());
    help_line(HELP_LINE_RESELECT);
    const KeyCode key = read_key(0);
    window_close(window);
    restore_saved_screen();
    // Codes from 128 to 255 come back negative, for example 200 as -56, while plain ASCII keys
    // keep their value.
    return static_cast<signed char>(key);
}

void selection_help_box() {
    // A box still held is released from memory without popup_close, so nothing is drawn for it
    // here. Its screen buffer is freed first because the pointer to it is stored in the box
    // itself.
    if (state->selection_help) {
        free_screen_buffer(state->selection_help->saved);
        heap_free(state->selection_help);
        state->selection_help = nullptr;
    }
    const bool drive = state->selection_help_drive_variant != 0;
    // Cleared as soon as it has been read, so the next box shows the options wording unless the
    // flag is set again.
    state->selection_help_drive_variant = 0;
    const BoxLines lines = {drive ? HELP_BOX_DRIVE : HELP_BOX_OPTIONS,
                            drive ? nullptr : HELP_BOX_EXCLUSIVITY, nullptr, HELP_BOX_ENTER,
                            HELP_BOX_F1};
    // Kept open on return; the pointer is what selection_help_close needs to take it down.
    state->selection_help = open_box_with_lines(SELECTION_HELP_BOX, lines);
}

void selection_help_close() {
    // With no box open there is nothing to do, so closing twice is harmless. The pointer is
    // cleared before the close, which leaves no reference to a released box.
    if (!state->selection_help) return;
    PopupBox* box = state->selection_help;
    state->selection_help = nullptr;
    popup_close(box);
}
