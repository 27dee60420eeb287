#pragma once
// The file-services wizard: the steps after an options dialog run forward,
// ESC going back one step and TAB (or "Main Menu") leaving for the menu bar,
// and the replay of the last choice from its summary.

// Pre: step_result is 1 and the options dialog's selection help box is open.
// 1 when the user went back past the first step (the options dialog asks
// again), 0 otherwise: handed over, refused at the summary, or left for the
// menu bar (tab_pressed set). The table of steps tells a COPY from the
// others, so each pair is one driver.
int wizard_forward();       // SEARCH and DELETE
int wizard_forward_copy();  // COPY

// The replay of the restored last choice, from its summary: 1 when the user
// went back past the first step (the options dialog is then asked anew),
// else 0.
int wizard_replay();
