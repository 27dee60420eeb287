#pragma once
// The directory step: the directory of the chosen drive that the operation
// works in (COPY asks twice, source then target), typed, taken as the
// drive's default with ENTER, or picked from the directory listing with F1.
// Every trial of a directory is undone at once.

#include "messages/wizard_step.h"
#include "ui/window_stack.h"

inline constexpr int DIRECTORY_INPUT_MAXIMUM = 66;
// The fresh scan that ends the program.
inline constexpr int FRESH_SCAN_LIMIT = 7;
inline constexpr int LISTING_MODE_DIRECTORIES = 4;

// Fresh directory-tree scans since the program started.
extern int scan_count;
// The start-up drive's tree has been scanned and its list is kept.
extern int start_drive_scanned;
// The step's window while it is open, else null.
Window* directory_window();
// No scan made, no window, no attempt under way.
void directory_step_reset();

// Asks until a directory is accepted or ESC ends the step. Forward: 1 (the
// field has no TAB); replay: 0 after ESC, else 1. ESC sets back_from_dir, or
// back_from_target_dir for a COPY target.
int directory_step(StepMode mode);
// The same step, answering with how it was left.
StepExit run_directory_step(StepMode mode);

// F1: the listing of the drive's directories; the chosen one is taken as a
// typed one would be. Non-zero when the listing was left without a choice.
int directory_listing_step();

// "     INVALID DIRECTORY!" until a key, then saved_screen back.
void invalid_directory_box();

// For LAST CHOICE: the remembered directory is gone and the default one will
// be used (use_default_dir set) once a key is pressed.
void missing_directory_notice();
