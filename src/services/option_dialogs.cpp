/*
 * Runs the options dialogs of SEARCH, COPY and DELETE from tables, with one shared loop for the
 * three. options_dialog saves the screen, sets up the operation from its kind's row and passes the
 * matching OptionDialog to run_dialog. That loop resets the operation's flags, shows the list,
 * turns the marks into flags and calls the forward run of the later steps. The flags live in the
 * global operation record and the exits in the wizard record, so both must be cleared before each
 * showing. saved_screen must be filled first, because leaving for the menu bar restores it.
 */
#include "services/option_dialogs.h"

#include <array>
#include <cstddef>
#include <string>

#include "engine/run_controller.h"
#include "errors/termination.h"
#include "messages/messages.h"
#include "messages/wizard_step.h"
#include "platform/base/ascii.h"
#include "records/operation_kinds.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "records/wizard_state.h"
#include "screen/frames.h"
#include "screen/video_copy.h"
#include "services/pick_items.h"
#include "services/wizard.h"
#include "ui/key_input.h"
#include "ui/window_stack.h"

namespace {

// PickItems needs each text to be shorter than this; the longest, "Preview Files To Delete", has
// 23 characters.
constexpr std::size_t OPTION_TEXT_BYTES = 25;
// The length of the longest table, SEARCH_ITEMS. It sizes the arrays in Choice and
// option_list_show, so a longer table needs a larger value here.
constexpr int MOST_OPTIONS = 9;

using Effect = void (*)();

// An item's effect when marked, applied in table order; null: none here.
struct OptionItem {
    const char* text;
    Effect effect;
};

// One dialog as data. main_menu_item, time_item and cancel_item are positions in items, so moving
// an entry in an item table means changing them too.
struct OptionDialog {
    const char* title;
    const OptionItem* items;
    int count;
    int top, left, foreground, background, mark_foreground;
    int required_message;  // the validation message for an empty choice
    int main_menu_item;
    // Marked without the cancelling item, the time item asks for a time
    // specification once the list is left.
    int time_item, cancel_item;
    void (*prepare)();  // before every showing of the list
    void (*after)();    // once the list is left
    int (*forward)();
};

OperationParams& op() {
    return operation;
}

// The want_ fields are counted up but serve as flags: the summary tests them for being above 0.
void want_system() {
    ++op().want_system;
}
void want_hidden() {
    ++op().want_hidden;
}
void want_read_only() {
    ++op().want_read_only;
}
// Also lifts the limit to a single directory, so this item includes subdirectories without
// "Include Subdirectories" being marked.
void list_subdirectories() {
    ++op().want_directory;
    op().single_directory = 0;
}
// Stands after the attribute items in SEARCH_ITEMS, so it undoes those marked with it.
// single_directory is not touched, and "Include Subdirectories", the next entry, still takes
// effect.
void none_of_the_above() {
    op().want_hidden = op().want_read_only = op().want_directory = op().want_system = 0;
    op().time_spec_chosen = 0;
}
void include_subdirectories() {
    op().single_directory = 0;
}
void time_attributes() {
    ++op().time_spec_chosen;
    ++op().time_spec_requested;
}
void no_attribute_choice() {
    op().time_spec_chosen = 0;
    op().time_spec_requested = 0;
}
void preview_files() {
    ++op().preview;
}

// Order matters: effects run from the top down, and SEARCH_DIALOG names entries 4, 5 and 7 by
// position. "Main Menu" has no effect here because run_dialog handles it by its index.
constexpr OptionItem SEARCH_ITEMS[] = {
    {"System Files", want_system},
    {"Hidden Files", want_hidden},
    {"Read-Only Files", want_read_only},
    {"List Subdirectories", list_subdirectories},
    {"Time Specification", nullptr},  // taken once the list is left
    {"None Of The Above", none_of_the_above},
    {"Include Subdirectories", include_subdirectories},
    {"Main Menu", nullptr},
    {"Quit", nullptr},
};
// "No Attribute Choice" must follow "Time Attributes": with both marked, the time counters go to 1
// and then back to 0.
constexpr OptionItem COPY_ITEMS[] = {
    {"Time Attributes", time_attributes},
    {"No Attribute Choice", no_attribute_choice},
    {"Include Subdirectories", include_subdirectories},
    {"Preview Files To Copy", preview_files},
    {"Main Menu", nullptr},
    {"Quit", nullptr},
};
constexpr OptionItem DELETE_ITEMS[] = {
    {"Time Attrributes", time_attributes},
    {"No Attribute Choice", no_attribute_choice},
    {"Include Subdirectories", include_subdirectories},
    {"Preview Files To Delete", preview_files},
    {"Main Menu", nullptr},
    {"Quit", nullptr},
};

constexpr int SEARCH_REQUIRED = 7, COPY_REQUIRED = 8, DELETE_REQUIRED = 9;

// left_for_menu_bar tests these counters, so one left over from an earlier run would end the new
// dialog right after its list.
void clear_wizard_exits() {
    wizard.tab_pressed = 0;
    wizard.esc_pressed = 0;
    // A finished COPY leaves it counted up; the next operation starts at its
    // source again.
    wizard.choosing_target_dir = 0;
}

// Runs before each showing, so marks from an earlier pass do not add to the new ones.
void prepare_search() {
    op().delete_selected = 0;
    op().single_directory = 1;
    op().want_hidden = op().want_read_only = op().want_directory = op().want_system = 0;
    op().time_spec_chosen = op().time_spec_requested = 0;
    clear_wizard_exits();
}
void prepare_copy() {
    prepare_search();
    wizard.choosing_source_drive = 0;
    op().preview = 0;
}
void prepare_delete() {
    op().delete_selected = 1;
    op().single_directory = 1;
    op().time_spec_chosen = op().time_spec_requested = 0;
    op().preview = 0;
    clear_wizard_exits();
}

void after_search() {}
// prepare_copy holds this at 0 while the list is up; it becomes 1 before the forward run starts.
void after_copy() {
    wizard.choosing_source_drive = 1;
}
void after_delete() {
    ++op().delete_accepted;
}

// Values go by position: 9 items, top 5, left 10, three colours, the message, then "Main Menu" at
// 7, the time item at 4 and the cancelling item at 5.
constexpr OptionDialog SEARCH_DIALOG = {
    " SEARCH OPTIONS ",
    SEARCH_ITEMS,
    9,
    5,
    10,
    15,
    5,
    3,
    SEARCH_REQUIRED,
    7,
    4,
    5,
    prepare_search,
    after_search,
    wizard_forward,
};
constexpr OptionDialog COPY_DIALOG = {
    " COPY OPTIONS ", COPY_ITEMS,          6, 10, 9, 12, 0, 6, COPY_REQUIRED, 4, 0, 1, prepare_copy,
    after_copy,       wizard_forward_copy,
};
constexpr OptionDialog DELETE_DIALOG = {
    " DELETE OPTIONS ",
    DELETE_ITEMS,
    6,
    10,
    7,
    15,
    0,
    6,
    DELETE_REQUIRED,
    4,
    0,
    1,
    prepare_delete,
    after_delete,
    wizard_forward,
};
// Ties the counts written as plain numbers in the dialogs to the real table lengths.
static_assert(std::size(SEARCH_ITEMS) == 9 && std::size(COPY_ITEMS) == 6 &&
              std::size(DELETE_ITEMS) == 6);

// What the user marked, read before the item texts go.
struct Choice {
    bool esc = false;
    int marked_count = 0;
    std::array<bool, MOST_OPTIONS> marked{};
};

// The item copies belong to the local PickItems and go on return, so the marks are copied into a
// Choice. ESC is read from wizard.esc_pressed, which prepare has just set to 0.
Choice option_list_show(const OptionDialog& dialog) {
    std::array<const char*, MOST_OPTIONS> texts{};
    for (int i = 0; i < dialog.count; ++i)
        texts[i] = dialog.items[i].text;
    PickItems items(texts.data(), dialog.count, OPTION_TEXT_BYTES);
    selection_help_box();
    step_pick_list({dialog.top, dialog.left, items.items(), dialog.count, dialog.count,
                    dialog.foreground, dialog.background, dialog.mark_foreground,
                    PICK_CHECK_MARK_LEFT, FRAME_DOUBLE, dialog.title, 0, KEY_F1, nullptr});
    Choice choice;
    choice.esc = wizard.esc_pressed > 0;
    choice.marked_count = items.marked_count();
    for (int i = 0; i < dialog.count; ++i)
        choice.marked[i] = items.marked(i);
    return choice;
}

void apply_marked(const OptionDialog& dialog, const Choice& choice) {
    for (int i = 0; i < dialog.count; ++i) {
        if (choice.marked[i] && dialog.items[i].effect) dialog.items[i].effect();
    }
}

bool left_for_menu_bar() {
    return wizard.esc_pressed > 0 || wizard.tab_pressed > 0;
}

// Pre: saved_screen holds the screen as it was before the dialog.
void run_dialog(const OptionDialog& dialog) {
    // Goes round again when nothing was marked, or when the forward run answers 1. Each round
    // starts with prepare, so the user marks the options anew.
    for (;;) {
        step_heap_check();
        dialog.prepare();
        const Choice choice = option_list_show(dialog);
        if (!choice.esc) {
            // "Main Menu" wins over other marks: none of their effects is applied.
            if (choice.marked[dialog.main_menu_item]) {
                ++wizard.tab_pressed;
            } else if (choice.marked_count > 0) {
                apply_marked(dialog, choice);
            } else {
                validation_message(dialog.required_message);
                continue;
            }
        }
        // Called after ESC and "Main Menu" as well, since the exits are tested only below.
        dialog.after();
        wizard.step_result = 1;
        if (left_for_menu_bar()) break;
        // For SEARCH this is the only place that counts the time item. For COPY and DELETE its
        // effect has already counted it, so a lone time mark gives 2, which the summary's test for
        // above 0 treats like 1.
        if (choice.marked[dialog.time_item] && !choice.marked[dialog.cancel_item]) {
            ++op().time_spec_chosen;
            ++op().time_spec_requested;
        }
        if (dialog.forward() != 1) break;
    }
    // Tested again because the loop can also end after the forward run, whose steps may have set
    // either exit.
    if (left_for_menu_bar()) {
        selection_help_close();
        restore_whole_screen(saved_screen.data());
        reset_run_state();
    }
}

constexpr int WARNING_TOP = 7, WARNING_LEFT = 18, WARNING_ROWS = 10, WARNING_COLUMNS = 41;
constexpr int WARNING_FG = 14, WARNING_BG = 0, WARNING_FRAME = 2;
constexpr int WARNING_FRAME_FG = 0, WARNING_FRAME_BG = 8;
struct WarningLine {
    int line;
    const char* text;
};
constexpr WarningLine WARNING_LINES[] = {
    {0, "               !WARNING!"},
    {2, "IF A + TIME SPEC IS CHOSEN, ALL FILES OF"},
    {3, "THAT DATE AND LATER, WILL BE DESTROYED"},
    {5, "IF SUBDIRECTORIES ARE CHOSEN, ALL"},
    {6, "SUBDIRECTORIES WILL BE AFFECTED"},
    {8, "Do you want to continue? Y/N"},
};
constexpr int WARNING_ANSWER_LINE = 9;

// The key read under the warning, in lower case.
int delete_warning_answer() {
    Window* window = window_open({.top = WARNING_TOP,
                                  .left = WARNING_LEFT,
                                  .rows = WARNING_ROWS,
                                  .cols = WARNING_COLUMNS,
                                  .fill = {WARNING_FG, WARNING_BG},
                                  .frame = WARNING_FRAME,
                                  .frame_colours = {WARNING_FRAME_FG, WARNING_FRAME_BG},
                                  .title = "",
                                  .footer = ""});
    if (!window) terminate_program(TERMINATE_NO_MEMORY);
    for (const WarningLine& line : WARNING_LINES) {
        window_goto(line.line, 0);
        window_puts(window, line.text);
    }
    window_goto(WARNING_ANSWER_LINE, 0);
    // Lower-cased so that options_dialog needs to compare with 'y' only.
    const int answer = ascii_lower(static_cast<int>(read_answer_key()));
    window_close(window);
    return answer;
}

constexpr std::size_t ROOT_LENGTH = 3;  // "X:\"

std::string start_log_path(const char* name) {
    const std::string& start = startup_directory;
    // A root already ends in a backslash: "C:\" gets only the name added, while "C:\WORK" gets a
    // backslash first.
    const bool root = start.size() == ROOT_LENGTH && start[2] == '\\';
    return start + (root ? "" : "\\") + name;
}

// In the order of OptionsList.
constexpr const OptionDialog* OPTIONS_LISTS[] = {&SEARCH_DIALOG, &COPY_DIALOG, &DELETE_DIALOG};
// Fails to compile if OptionsList::remove no longer matches the table's last entry, as the value
// indexes it directly.
static_assert(std::size(OPTIONS_LISTS) == static_cast<std::size_t>(OptionsList::remove) + 1);

}  // namespace

void options_dialog(const OperationKindRow& row, int show_warning) {
    // Must come before the warning and the list are drawn, so that run_dialog can bring back the
    // screen as it was.
    save_whole_screen(saved_screen.data());
    op().kind = row.kind;
    if (row.options_clear_preview) op().preview = 0;
    if (row.options_name_log) op().log_path = start_log_path(row.log_name);
    if (row.options_warn_first && show_warning != 0 && delete_warning_answer() != 'y') return;
    run_dialog(*OPTIONS_LISTS[static_cast<std::size_t>(row.options_list)]);
}

void search_options_dialog() {
    options_dialog(operation_kind_row(KIND_SEARCH), 0);
}

void copy_options_dialog() {
    options_dialog(operation_kind_row(KIND_COPY), 0);
}

void delete_options_dialog(int show_warning) {
    options_dialog(operation_kind_row(KIND_DELETE), show_warning);
}
