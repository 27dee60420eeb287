#pragma once
// The program-wide state of a program just started, in one place: what a
// test gives every case, so that no case sees what an earlier one left.

// Frees the heap (whatever a stopped run left open goes with it), sets every
// record and every module's state to its value at start through the
// module's own reset, and maps drive C: to the working directory as a start
// with no drive mapping does.
void reset_program_state();
