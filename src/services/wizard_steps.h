#pragma once
// The steps of the file services after the options dialog, one row each:
// what the wizard's driver knows of a step is its row, and the flows differ
// only in which rows they walk.

#include "messages/wizard_step.h"
#include "records/wizard_state.h"

enum class WizardStep {
    time,
    source_drive,  // also the drive of SEARCH and DELETE
    source_dir,    // also their directory
    file_name,
    target_drive,
    target_dir,
    summary,
};

// What a step leaves open that must go when it is left other than forwards.
enum class Leftover {
    none,
    summary_window,
    help_box,             // the drive list's selection help box
    help_box_when_first,  // the same, only when no time step lies before it
    // The help box; a COPY going back to the time step also puts back the
    // screen the options dialog found.
    help_box_copy_screen,
};

struct WizardStepRow {
    WizardStep step;
    StepExit (*run)(StepMode mode);
    int WizardState::*back_flag;  // set when ESC ends the step; null: none
    // What a COPY sets before the step runs, in every flow; null: nothing.
    int WizardState::*copy_sets;
    int copy_value;
    Leftover forward_leftover, replay_leftover;
    // Its result word in each mode: the step conventions' for this kind.
    StepKind results;
    // A replay takes TAB here as ESC: both give 0, and 0 goes back.
    bool replay_tab_goes_back;
};

const WizardStepRow& wizard_step_row(WizardStep step);
