#pragma once
// The file-name step: the name or wild-card pattern the operation takes.

#include "messages/wizard_step.h"

// One entry of up to 13 characters into file_pattern, upper-cased, "*.*" when
// empty; the 13th character ends it as ENTER would. Forward: 0 when TAB ended
// it, else 1; replay: 0 when ESC ended it, else 1. ESC sets back_from_name,
// and for a COPY with no target drive yet puts choosing_target_dir back to 0.
int file_name_step(StepMode mode);
// The same step, answering with how it was left.
StepExit run_file_name_step(StepMode mode);
