#pragma once
// What every file-services step does as it starts and as it ends, so that no
// step has ESC and TAB rules of its own: the start clears how the last step
// was left, the end turns how this one was left into its result.

#include "records/wizard_state.h"

// How the user left a step.
enum class StepExit {
    accepted,
    esc,
    tab,  // TAB, or the "Main Menu" item of a list marked
};

enum class StepKind {
    time_spec,
    drive,
    directory,
    file_name,
    summary,
};

// Every step first checks the heap: a damaged one ends the program (-4).
void step_heap_check();

// The heap check, then esc_pressed, tab_pressed and the step's own back flag
// (null for a step with none) cleared.
void step_begin(int* back_flag);
// ESC counts esc_pressed up and sets the back flag, TAB counts tab_pressed up;
// the result is the step's, by its mode (also left in step_result).
int step_end(StepKind kind, StepMode mode, StepExit how, int* back_flag);
// step_end, answering with how the step was left: the wizard's driver reads
// that, the words are for everyone else.
StepExit step_leave(StepKind kind, StepMode mode, StepExit how, int* back_flag);
