#include "services/wizard.h"

#include <cstddef>
#include <vector>

#include "messages/messages.h"
#include "records/operation_kinds.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "records/wizard_state.h"
#include "screen/video_copy.h"
#include "services/summary_step.h"
#include "services/wizard_steps.h"
#include "ui/window_stack.h"

namespace {

// How the driver takes a step's exit.
enum class Left { accepted, back, menu };

bool has_target() {
    return operation_kind_row().has_target;
}

std::vector<const WizardStepRow*> sequence() {
    std::vector<const WizardStepRow*> rows;
    const auto add = [&rows](WizardStep step) { rows.push_back(&wizard_step_row(step)); };
    if (operation.time_spec_requested > 0) add(WizardStep::time);
    add(WizardStep::source_drive);
    add(WizardStep::source_dir);
    add(WizardStep::file_name);
    if (has_target()) {
        add(WizardStep::target_drive);
        add(WizardStep::target_dir);
    }
    add(WizardStep::summary);
    return rows;
}

StepExit run(const WizardStepRow& row, StepMode mode) {
    if (has_target() && row.copy_sets) wizard.*row.copy_sets = row.copy_value;
    return row.run(mode);
}

// The first summary of a replay takes TAB as ESC: the replay has only begun.
Left left_by(const WizardStepRow& row, StepMode mode, StepExit how, bool first_summary) {
    switch (how) {
        case StepExit::accepted:
            return Left::accepted;
        case StepExit::esc:
            return Left::back;
        case StepExit::tab:
            break;
    }
    if (mode == STEP_REPLAY && (row.replay_tab_goes_back || first_summary)) return Left::back;
    return Left::menu;
}

// Pre: the step was left other than forwards.
void close_leftover(Leftover leftover, bool first, bool to_step_before) {
    switch (leftover) {
        case Leftover::none:
            return;
        case Leftover::summary_window:
            summary_window_close();
            return;
        case Leftover::help_box:
            selection_help_close();
            return;
        case Leftover::help_box_when_first:
            if (first) selection_help_close();
            return;
        case Leftover::help_box_copy_screen:
            selection_help_close();
            if (to_step_before && has_target()) restore_whole_screen(saved_screen.data());
            return;
    }
}

int forward_result() {
    if (wizard.tab_pressed > 0) return 0;
    return wizard.step_result == 0 && wizard.esc_pressed == 0 ? 0 : 1;
}

int run_forward() {
    selection_help_close();
    const std::vector<const WizardStepRow*> steps = sequence();
    std::size_t at = 0;
    for (;;) {
        const WizardStepRow& row = *steps[at];
        const Left left = left_by(row, STEP_FORWARD, run(row, STEP_FORWARD), false);
        if (left == Left::accepted) {
            // The summary has handed its answer over: the run is done.
            if (row.step == WizardStep::summary) {
                wizard.step_result = 0;
                break;
            }
            ++at;
            continue;
        }
        close_leftover(row.forward_leftover, at == 0, left == Left::back && at > 0);
        if (left == Left::menu) {
            wizard.step_result = 0;
            break;
        }
        if (at == 0) {
            // Back past the first step: the options dialog asks again. The
            // time step's ESC has left 0 and counted itself; a drive's left 1.
            if (row.step != WizardStep::time) {
                wizard.step_result = 0;
                ++wizard.esc_pressed;
            }
            break;
        }
        --at;
    }
    return forward_result();
}

// 1 when the user went back past the first step.
int run_replay() {
    const std::vector<const WizardStepRow*> steps = sequence();
    std::size_t at = steps.size() - 1;
    bool first_summary = true;
    for (;;) {
        const WizardStepRow& row = *steps[at];
        const Left left = left_by(row, STEP_REPLAY, run(row, STEP_REPLAY), first_summary);
        first_summary = false;
        if (left == Left::accepted) {
            if (row.step == WizardStep::summary) return 0;
            ++at;
            continue;
        }
        close_leftover(row.replay_leftover, at == 0, left == Left::back && at > 0);
        if (left == Left::menu) return 0;
        if (at == 0) return 1;
        --at;
    }
}

}  // namespace

int wizard_forward() {
    return run_forward();
}

// The COPY's own steps are rows of the sequence and its settings are columns
// of the rows, so its driver is the one of SEARCH and DELETE.
int wizard_forward_copy() {
    return run_forward();
}

int wizard_replay() {
    return run_replay();
}
