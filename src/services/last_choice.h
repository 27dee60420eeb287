#pragma once
// LAST CHOICE: the last operation restored, its directories tried and held
// afresh, and replayed from its summary.

// The " LAST CHOICE " item; also what the end of a run offers after ESC.
void last_choice_command();
