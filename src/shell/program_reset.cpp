#include "shell/program_reset.h"

#include "engine/copy_engine.h"
#include "engine/directory_listing.h"
#include "engine/file_step.h"
#include "engine/operation_window.h"
#include "engine/preview.h"
#include "engine/run_controller.h"
#include "engine/search_listing.h"
#include "engine/time_spec.h"
#include "menus/menu_bar.h"
#include "messages/messages.h"
#include "platform/critical_error_hook.h"
#include "platform/dos_drive.h"
#include "platform/heap.h"
#include "platform/host_clock.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "records/wizard_state.h"
#include "services/directory_step.h"
#include "services/summary_step.h"
#include "sysinfo/time_date.h"
#include "ui/window_stack.h"
#include "widgets/pick_list.h"

namespace {

void reset_screen_and_windows() {
    top_window = nullptr;
    message_window = nullptr;
    window_word_wrap = 1;
    pick_list_depth = 0;
    menu_bar_escape = nullptr;
    saved_screen.fill(0);
    guard_copy.fill(0);
}

void reset_records() {
    startup_border = 0;
    startup_drive = 0;
    startup_directory.clear();
    operation = OperationParams{};
    last_choice = OperationParams{};
    run_state = RunState{};
    runs_completed = 0;
    // Their texts went with the heap.
    preview_list = FileList{};
    dir_list_start_drive = FileList{};
    dir_list_other_drive = FileList{};
    source_work_dir.clear();
    wizard = WizardState{};
}

void reset_engine() {
    operation_window = nullptr;
    last_line_lines = 1;
    insufficient_space = 0;
    file_step_text.clear();
    current_stamp = EntryStamp{};
    preview_entries.fill(EntryPlace{});
    preview_paths.fill(std::string());
    file_step_path.clear();
    directory_missing = 0;
    run_reselect = nullptr;
    time_spec_help = nullptr;
    time_spec_date_box = nullptr;
    other_drive_list = 0;
    start_drive_count = 0;
    chosen_directory = 0;
    marked_count = 0;
    dir_paths_start_drive.fill(std::string());
    dir_paths_other_drive.fill(std::string());
}

void reset_dialogs() {
    selection_help = nullptr;
    selection_help_drive_variant = 0;
    summary_image.fill(0);
    time_date_reference = {};
    info_box = nullptr;
    scan_count = 0;
    start_drive_scanned = 0;
    directory_window = nullptr;
    preview_summaries = 0;
    summary_window = nullptr;
}

}  // namespace

void reset_program_state() {
    heap_reset();
    reset_screen_and_windows();
    reset_records();
    reset_engine();
    reset_dialogs();
    set_host_clock(nullptr);
    restore_critical_error_hook();
    set_critical_error_hook(nullptr);
    dos_drives_reset();
}
