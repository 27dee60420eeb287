#pragma once
// The forward runs of the file-services steps that follow an options dialog.

// Pre: step_result is 1 and the options dialog's selection help box is open.
// 1 when the user went back past the first step (the options dialog asks
// again), 0 otherwise: handed over, or left for the menu bar with TAB or
// "Main Menu" (tab_pressed set).
int wizard_forward();       // SEARCH and DELETE
int wizard_forward_copy();  // COPY
