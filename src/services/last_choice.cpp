#include "services/last_choice.h"

#include <string>

#include "engine/directory_listing.h"
#include "engine/run_controller.h"
#include "messages/wizard_step.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_entry.h"
#include "records/operation_kinds.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "records/wizard_state.h"
#include "screen/video_copy.h"
#include "services/directory_step.h"
#include "services/drive_step.h"
#include "services/option_dialogs.h"
#include "services/wizard.h"

namespace {

bool has_target() {
    return operation_kind_row().has_target;
}

// The replay from the summary; going back past its first step is a whole new
// options dialog of the operation.
void replay_from_the_summary() {
    if (!wizard_replay()) return;
    options_dialog(operation_kind_row(), 0);
}

std::string drive_path(int drive_number, const std::string& directory) {
    std::string path(1, static_cast<char>(drive_number + 64));
    path += ':';
    path.append(directory);
    return path;
}

// A remembered directory entered and held afresh, as its step would: true
// when it is there now.
bool enter_and_hold(const std::string& path, DirectoryRef& held) {
    held.reset();
    if (dos_change_directory(path) != 0) return false;
    if (dos_open_directory(path, held) == 0) return true;
    held.reset();
    return false;
}

// A directory chosen by its exact names is resolved by them afresh: its text
// names another directory.
bool resolve_chosen(const std::string& remembered, ChosenDirectory& chosen) {
    if (chosen.names.empty() || remembered.empty()) return enter_and_hold(remembered, chosen.held);
    return directory_open_by_names(remembered[0], chosen.names, chosen.held) == 0;
}

// The source side of a replay: the remembered directory tried again. What
// is held is what the summary will show: the remembered directory, or the
// default one the notice names.
std::string replay_source_side() {
    if (has_target()) ++wizard.replay_copy;
    // The drive check fills the source's fields only while no target is asked.
    wizard.choosing_target_dir = 0;
    check_drive();
    const std::string built = drive_path(operation.source_drive_number, operation.source_dir);
    const std::string remembered =
        operation.source_chosen.exact.empty() ? built : operation.source_chosen.exact;
    const bool entered = resolve_chosen(remembered, operation.source_chosen);
    operation.source_dir_missing = entered ? 0 : -1;
    if (!entered) {
        operation.source_chosen.names.clear();
        missing_directory_notice();
        const std::string& fallback =
            has_target() ? operation.source_home_dir : operation.default_dir;
        // A COPY's summary takes its source from the default as well.
        if (has_target()) operation.source_chosen.exact = fallback;
        dos_open_directory(fallback, operation.source_chosen.held);
    } else {
        if (built.size() < 3 || built[2] != '\\') {
            operation.source_dir_full = dos_drive_directory(operation.source_drive_number - 1);
        }
        dos_change_directory(operation.source_home_dir);
    }
    wizard.replay_pass = 1;
    return built;
}

void replay_target_side() {
    wizard.choosing_target_dir = 1;
    check_drive();
    const std::string& remembered = operation.target_chosen.exact.empty()
                                        ? operation.target_dir
                                        : operation.target_chosen.exact;
    const bool entered = resolve_chosen(remembered, operation.target_chosen);
    operation.target_dir_missing = entered ? 0 : -1;
    if (!entered) {
        operation.target_chosen.names.clear();
        missing_directory_notice();
        dos_open_directory(operation.default_dir, operation.target_chosen.held);
    } else {
        dos_change_directory(operation.default_dir);
    }
    ++wizard.replay_copy;
}

// A COPY within one drive onto its own source: the pair compared depends on
// which of the two remembered directories is gone.
bool copies_onto_itself(const std::string& built) {
    // One directory under two letters is one directory.
    if (dos_same_directory(operation.source_chosen.held, operation.target_chosen.held) == 1) {
        return true;
    }
    if (operation.source_drive_letter != operation.target_drive_letter) return false;
    const bool source_gone = operation.source_dir_missing == -1;
    const bool target_gone = operation.target_dir_missing == -1;
    if (source_gone && target_gone) return operation.source_dir_full == operation.default_dir;
    if (source_gone) return operation.source_dir_full == operation.target_dir;
    if (target_gone) return built == operation.default_dir;
    return false;
}

}  // namespace

void last_choice_command() {
    save_whole_screen(saved_screen.data());
    step_heap_check();
    wizard.replay_mode = 1;
    operation.kind = last_choice.kind;
    if (!is_operation_kind(operation.kind)) {
        run_operation(RUN_NO_PREVIOUS_SELECTION);
    } else {
        restore_last_choice();
        const std::string built = replay_source_side();
        if (has_target()) replay_target_side();
        if (has_target() && copies_onto_itself(built)) {
            last_choice.kind = KIND_NONE;
            run_operation(RUN_COPY_ONTO_ITSELF);
        } else {
            replay_from_the_summary();
        }
    }
    restore_whole_screen(saved_screen.data());
    reset_run_state();
}
