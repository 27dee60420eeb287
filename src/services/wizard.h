#pragma once
// The file-services wizard: the steps after an options dialog run forward,
// ESC going back one step and TAB (or "Main Menu") leaving for the menu bar;
// and LAST CHOICE, which replays the last operation from its summary.

// Pre: step_result is 1 and the options dialog's selection help box is open.
// 1 when the user went back past the first step (the options dialog asks
// again), 0 otherwise: handed over, refused at the summary, or left for the
// menu bar (tab_pressed set).
int wizard_forward();       // SEARCH and DELETE
int wizard_forward_copy();  // COPY

// The replay of the restored last choice, from its summary.
void wizard_replay();
void wizard_replay_copy();

// The " LAST CHOICE " item; also what the end of a run offers after ESC.
void last_choice_command();
