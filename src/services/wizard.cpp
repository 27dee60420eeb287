#include "services/wizard.h"

#include <string>
#include <vector>

#include "engine/run_controller.h"
#include "engine/time_spec.h"
#include "messages/messages.h"
#include "messages/wizard_step.h"
#include "platform/dos_drive.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "records/wizard_state.h"
#include "screen/video_copy.h"
#include "services/directory_step.h"
#include "services/drive_step.h"
#include "services/file_name_step.h"
#include "services/summary_step.h"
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
    if (step == Step::summary) summary_window_close();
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

// 1 when the user went back past the first step.
int run_replay() {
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
            if (step == Step::summary) return 0;
            ++at;
            continue;
        }
        close_leftovers(step, true);
        if (left == Left::menu) return 0;
        if (at == 0) return 1;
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

int wizard_replay() {
    return run_replay();
}

int wizard_replay_copy() {
    return run_replay();
}
