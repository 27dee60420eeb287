#pragma once
// The drive step: the drives A to H in a pick list, the drive test, and the
// default directory taken from the chosen drive's current directory.

#include "messages/wizard_step.h"

// Forward: 0 when "M Main Menu" was chosen (tab_pressed), else 1; replay: 0
// when ESC ended the step, else 1. ESC sets back_from_drive, or for a COPY
// target back_from_target_drive. Asks again until one drive that answers, or
// "M Main Menu" alone, is chosen.
int drive_step(StepMode mode);
// The same step, answering with how it was left ("M Main Menu" as TAB).
StepExit run_drive_step(StepMode mode);

// Pre: index 0-7 (A-H).
// Records the chosen drive (the operation's first one, else the COPY target),
// warns about a COPY target on the source's drive, and tests the drive: 0, or
// -1 when it does not answer and the drive is to be asked again.
int accept_drive(int index);

// Tests last_drive_number (source_drive_number while a COPY replay examines
// its source side). A valid drive gives 0 and sets default_dir to its current
// directory, and target_home_dir (COPY target) or source_home_dir to the same;
// an invalid one shows the DISK ERROR box naming it and gives -1.
int check_drive();
