#include "engine/run_controller.h"

#include "engine/copy_engine.h"
#include "engine/operation_params.h"
#include "platform/dos_drive.h"
#include "services/wizard_state.h"

namespace {

void restore_drive_directories() {
    // Failures are ignored: a directory that went away leaves its drive as it is.
    if (operation.kind == KIND_COPY) {
        if (!operation.source_home_dir.empty()) dos_change_directory(operation.source_home_dir);
        if (operation.target_drive_letter != operation.source_drive_letter &&
            !operation.target_home_dir.empty()) {
            dos_change_directory(operation.target_home_dir);
        }
    } else if (!operation.default_dir.empty()) {
        dos_change_directory(operation.default_dir);
    }
}

}  // namespace

void reset_run_state() {
    restore_drive_directories();

    OperationParams& op = operation;
    op.source_dir_full.clear();
    op.target_dir.clear();
    source_work_dir.clear();
    op.source_dir.clear();
    op.dir_input.clear();
    op.default_dir.clear();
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
    insufficient_space = 0;
    const int in_pick_list = run_state.in_pick_list;
    run_state = RunState{};
    run_state.in_pick_list = in_pick_list;

    reset_wizard_state();
    ++runs_completed;
}
