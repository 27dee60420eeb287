#pragma once
// The SEARCH, COPY and DELETE options dialogs: what the operation selects,
// marked in a pick list, then the forward run of the remaining steps. They are
// also where a run left with ESC, TAB or "Main Menu" comes back to the menu
// bar, with the screen restored and the operation reset.

#include "records/operation_kinds.h"

// Menu handlers. Q, or marking "Quit", ends the program (status 1).
void search_options_dialog();
void copy_options_dialog();
// With show_warning non-zero (from the menu) the warning window comes first,
// and any answer but y or Y returns to the menu bar at once. The LAST CHOICE
// replay passes 0.
void delete_options_dialog(int show_warning);

// The options dialog of a kind's row, as its menu handler above; the LAST
// CHOICE replay passes show_warning 0.
void options_dialog(const OperationKindRow& row, int show_warning);
