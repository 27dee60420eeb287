#pragma once
// The file-services run controller: one accepted operation carried out, from
// its directory made current to the report at its end, and the reports of the
// wizard's own failures.

#include <string>

// run_operation's modes; any mode not listed reports "INCORRECT OPTIONS!".
inline constexpr int RUN_INCORRECT_OPTIONS = 0;
inline constexpr int RUN_START = 1;
inline constexpr int RUN_NO_PREVIOUS_SELECTION = -1;
inline constexpr int RUN_COPY_ONTO_ITSELF = 2;

// Mode RUN_START runs the operation the wizard filled in (the log already
// created for COPY and DELETE); the others show their message. Every mode,
// a run left at the individual confirmation prompt included, ends with the
// end-of-run reset and the start-up drive and directory current.
void run_operation(int mode);

// While run_operation reports: the operation's directory or the copy's
// target could not be made current, or is no longer the one its step chose.
// It is clear again when run_operation returns.
int directory_missing();

// The LAST CHOICE replay the end of a run offers after ESC. The wizard lives
// above the engine, so start-up puts it here; null offers nothing.
void set_run_reselect(void (*reselect)());

// The directory a run made current on its source drive; the end-of-run
// reset clears it.
const std::string& source_work_dir();
void set_source_work_dir(std::string directory);

// No replay offered, no directory missing or made current.
void run_controller_reset();

// The end-of-run reset: each drive's directory put back, the run's fields
// cleared, single_directory 1, runs_completed counted up.
void reset_run_state();
