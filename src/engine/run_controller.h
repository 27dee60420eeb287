#pragma once
// The file-services run controller: what starts and ends every run.

// The end-of-run reset: each drive's directory put back, the run's fields
// cleared, single_directory 1, runs_completed counted up.
void reset_run_state();
