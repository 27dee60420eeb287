#pragma once
// The parameter summary, the last step of every operation, and what its
// answer starts: Y creates the log (COPY and DELETE) and hands the operation
// to the run controller; any other key refuses it.

#include "messages/wizard_step.h"
#include "ui/window_stack.h"

// More summaries showing "Files To Be Previewed" than this end the program.
inline constexpr int PREVIEW_SUMMARY_LIMIT = 4;

// Summaries shown with "Files To Be Previewed" since the program started.
extern int preview_summaries;
// The summary window while it is open, else null. It stays open when the
// step is left with ESC or TAB: the caller closes it.
Window* summary_window();
void summary_window_close();
// No summary shown yet, no window (the heap reset freed it).
void summary_step_reset();

// Lists the parameters, builds attribute_mask, saves the last choice and
// reads the answer. 0 after TAB, or after ESC in a replay; else 1 (ESC in a
// forward run sets back_from_summary).
int summary_step(StepMode mode);
// The same step, answering with how it was left: accepted once the answer
// has been acted on.
StepExit run_summary_step(StepMode mode);

// Closes the summary window and acts on the answer (a lower-case key).
void create_log_and_run(int answer);

// Creates or empties the operation's log in the start-up directory, only as
// a regular file and never through a link, and writes its date header; a
// header that cannot be written counts in log_errors. When it cannot be
// created, the FILE CREATION ERROR box, and the run goes on without a log
// (log_handle 0).
void create_run_log();
