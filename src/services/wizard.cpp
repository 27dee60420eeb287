#include "services/wizard.h"

#include <string>
#include <vector>

#include "engine/operation_params.h"
#include "engine/run_controller.h"
#include "engine/time_spec.h"
#include "errors/program_state.h"
#include "platform/dos_drive.h"
#include "platform/dos_entry.h"
#include "screen/video_copy.h"
#include "services/directory_step.h"
#include "services/drive_step.h"
#include "services/file_name_step.h"
#include "services/messages.h"
#include "services/option_dialogs.h"
#include "services/summary_step.h"
#include "services/wizard_state.h"
#include "services/wizard_step.h"
#include "ui/window_stack.h"

namespace {

// The steps of the file services after the options dialog, as one table:
// each knows how it is run, how it reports going back, and what it leaves on
// the screen when it is left backwards. The flows below are one driver each.
enum class Step { time, source_drive, source_dir, file_name, target_drive, target_dir, summary };

enum class Left { accepted, back, menu };

bool copying() {
    return operation.kind == KIND_COPY;
}

std::vector<Step> sequence() {
    std::vector<Step> steps;
    if (operation.time_spec_requested > 0) steps.push_back(Step::time);
    steps.insert(steps.end(), {Step::source_drive, Step::source_dir, Step::file_name});
    if (copying()) steps.insert(steps.end(), {Step::target_drive, Step::target_dir});
    steps.push_back(Step::summary);
    return steps;
}

bool is_drive(Step step) {
    return step == Step::source_drive || step == Step::target_drive;
}

// What a COPY step asks for is set before it runs, in every flow.
void prepare(Step step) {
    if (!copying()) return;
    if (step == Step::source_drive) wizard.choosing_source_drive = 1;
    if (step == Step::target_drive) wizard.choosing_source_drive = 0;
    if (step == Step::source_dir) wizard.choosing_target_dir = 0;
    if (step == Step::target_dir) wizard.choosing_target_dir = 1;
}

int run(Step step, StepMode mode) {
    switch (step) {
        case Step::time: {
            const int result = time_spec_step(mode);
            time_spec_close_windows();
            help_line(HELP_LINE_BLANK);
            return result;
        }
        case Step::source_drive:
        case Step::target_drive:
            return drive_step(mode);
        case Step::source_dir:
        case Step::target_dir:
            return directory_step(mode);
        case Step::file_name:
            return file_name_step(mode);
        case Step::summary:
            help_line(HELP_LINE_BLANK);
            return summary_step(mode);
    }
    return 0;
}

int back_flag(Step step) {
    switch (step) {
        case Step::time:
            return wizard.esc_pressed;
        case Step::source_drive:
            return wizard.back_from_drive;
        case Step::target_drive:
            return wizard.back_from_target_drive;
        case Step::source_dir:
            return wizard.back_from_dir;
        case Step::target_dir:
            return wizard.back_from_target_dir;
        case Step::file_name:
            return wizard.back_from_name;
        case Step::summary:
            return wizard.back_from_summary;
    }
    return 0;
}

// How the step was left, from its result and flags, by mode. In a replay ESC
// gives 0; forward it gives 1 with the step's back flag set. The time step
// gives 0 for TAB as well: in a replay that too goes back.
Left how_left(Step step, StepMode mode, int result, bool first_summary) {
    if (step == Step::time) {
        if (result != 0) return Left::accepted;
        return mode == STEP_FORWARD && wizard.tab_pressed > 0 ? Left::menu : Left::back;
    }
    if (step == Step::summary && mode == STEP_REPLAY) {
        if (result != 0) return Left::accepted;
        return wizard.tab_pressed > 0 && !first_summary ? Left::menu : Left::back;
    }
    if (wizard.tab_pressed > 0) return Left::menu;
    if (mode == STEP_FORWARD) return back_flag(step) ? Left::back : Left::accepted;
    return result == 0 ? Left::back : Left::accepted;
}

// What a step leaves open when it is left other than forwards.
void close_leftovers(Step step, bool replay) {
    if (step == Step::summary && summary_window) {
        window_close(summary_window);
        summary_window = nullptr;
    }
    if (!is_drive(step)) return;
    const bool to_options = step == Step::source_drive && operation.time_spec_requested == 0;
    if (!replay || step == Step::target_drive || to_options) selection_help_close();
}

}  // namespace

namespace {

int forward_result() {
    if (wizard.tab_pressed > 0) return 0;
    return wizard.step_result == 0 && wizard.esc_pressed == 0 ? 0 : 1;
}

int run_forward() {
    selection_help_close();
    const std::vector<Step> steps = sequence();
    int at = 0;
    for (;;) {
        const Step step = steps[static_cast<std::size_t>(at)];
        prepare(step);
        wizard.step_result = run(step, STEP_FORWARD);
        const Left left = how_left(step, STEP_FORWARD, wizard.step_result, false);
        if (left == Left::accepted) {
            // The summary has handed its answer over: the run is done.
            if (step == Step::summary) {
                wizard.step_result = 0;
                break;
            }
            ++at;
            continue;
        }
        if (step != Step::time) close_leftovers(step, false);
        if (left == Left::menu) {
            wizard.step_result = 0;
            break;
        }
        if (at == 0) {
            // Back past the first step: the options dialog asks again.
            if (step != Step::time) {
                wizard.step_result = 0;
                ++wizard.esc_pressed;
            }
            break;
        }
        // A COPY's first drive step goes back to the time step over the
        // screen as the options dialog found it.
        if (step == Step::source_drive && copying()) restore_whole_screen(saved_screen.data());
        --at;
    }
    return forward_result();
}

void run_replay() {
    const std::vector<Step> steps = sequence();
    int at = static_cast<int>(steps.size()) - 1;
    bool first_summary = true;
    for (;;) {
        const Step step = steps[static_cast<std::size_t>(at)];
        prepare(step);
        wizard.step_result = run(step, STEP_REPLAY);
        const Left left = how_left(step, STEP_REPLAY, wizard.step_result, first_summary);
        first_summary = false;
        if (left == Left::accepted) {
            if (step == Step::summary) return;
            ++at;
            continue;
        }
        close_leftovers(step, true);
        if (left == Left::menu) return;
        if (at == 0) {
            // Back past the first step: a whole new options dialog.
            if (operation.kind == KIND_SEARCH) search_options_dialog();
            if (operation.kind == KIND_COPY) copy_options_dialog();
            if (operation.kind == KIND_DELETE) delete_options_dialog(0);
            return;
        }
        --at;
    }
}

}  // namespace

int wizard_forward() {
    return run_forward();
}

int wizard_forward_copy() {
    return run_forward();
}

void wizard_replay() {
    run_replay();
}

void wizard_replay_copy() {
    run_replay();
}

namespace {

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

// The source side of a replay: the remembered directory tried again. What
// is held is what the summary will show: the remembered directory, or the
// default one the notice names.
std::string replay_source_side() {
    if (copying()) ++wizard.replay_copy;
    // The drive check fills the source's fields only while no target is asked.
    wizard.choosing_target_dir = 0;
    check_drive();
    const std::string built = drive_path(operation.source_drive_number, operation.source_dir);
    const std::string remembered =
        operation.source_dir_exact.empty() ? built : operation.source_dir_exact;
    const bool entered = enter_and_hold(remembered, operation.source_directory);
    operation.source_dir_missing = entered ? 0 : -1;
    if (!entered) {
        missing_directory_notice();
        const std::string& fallback = copying() ? operation.source_home_dir : operation.default_dir;
        // A COPY's summary takes its source from the default as well.
        if (copying()) operation.source_dir_exact = fallback;
        dos_open_directory(fallback, operation.source_directory);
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
    const std::string& remembered =
        operation.target_dir_exact.empty() ? operation.target_dir : operation.target_dir_exact;
    const bool entered = enter_and_hold(remembered, operation.target_directory);
    operation.target_dir_missing = entered ? 0 : -1;
    if (!entered) {
        missing_directory_notice();
        dos_open_directory(operation.default_dir, operation.target_directory);
    } else {
        dos_change_directory(operation.default_dir);
    }
    ++wizard.replay_copy;
}

// A COPY within one drive onto its own source: the pair compared depends on
// which of the two remembered directories is gone.
bool copies_onto_itself(const std::string& built) {
    // One directory under two letters is one directory.
    if (dos_same_directory(operation.source_directory, operation.target_directory) == 1) {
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
    if (operation.kind == KIND_NONE) {
        run_operation(RUN_NO_PREVIOUS_SELECTION);
    } else {
        restore_last_choice();
        const std::string built = replay_source_side();
        if (copying()) replay_target_side();
        if (copying() && copies_onto_itself(built)) {
            last_choice.kind = KIND_NONE;
            run_operation(RUN_COPY_ONTO_ITSELF);
        } else {
            run_replay();
        }
    }
    restore_whole_screen(saved_screen.data());
    reset_run_state();
}
