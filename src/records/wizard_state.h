#pragma once
// The state the file-services steps share: how the user left each step, and
// where a LAST CHOICE replay stands.

#include "records/program_state.h"  // saved_screen

// The argument of every step.
enum StepMode : int {
    STEP_REPLAY = 0,
    STEP_FORWARD = 1,
};

struct WizardState {
    int step_result = 0;  // 0: leave (forward) or go back (replay); else go on
    int esc_pressed = 0;  // counted up; above 0 means pressed
    int tab_pressed = 0;
    int back_from_summary = 0;
    int back_from_name = 0;
    int back_from_dir = 0;
    int back_from_drive = 0;
    int back_from_target_dir = 0;
    int back_from_target_drive = 0;
    int steps_back = 0;       // SEARCH and DELETE replay
    int steps_back_copy = 0;  // COPY replay
    int choosing_source_drive = 0;
    int choosing_target_dir = 0;
    int replay_mode = 0;
    int replay_pass = 0;
    int replay_copy = 0;
    bool operator==(const WizardState&) const = default;
};

extern WizardState wizard;

// What the end-of-run reset clears: the back flags, the replay counters and
// the replay state.
void reset_wizard_state();
// The whole record as at start, for a fresh program.
void wizard_state_reset();
