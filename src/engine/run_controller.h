#pragma once
// The file-services run controller: what starts and ends every run.

// The end-of-run reset: each drive's directory put back, the run's fields
// cleared, single_directory 1, runs_completed counted up.
void reset_run_state();

// The run of the operation the summary confirmed (mode 1), or its refusal
// (mode 0: "          INCORRECT OPTIONS!"); both end with the reset.
void run_operation(int mode);
