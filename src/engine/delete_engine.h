#pragma once
// The delete engine: one selected file (current_path) deleted after the
// confirmation, reported in the [ DELETE ] window and in DEL_LOG.DWR, with a
// page pause whenever the window is full.

// 1 to go on with the walk, -1 to stop it (the user ended the run at the
// prompt, or pressed ESC at a page pause).
int delete_file();
// The page pause of the [ DELETE ] window when its page is full, after a
// line at op_line - 1: 1 to go on, -1 when ESC there ended the run.
int delete_page_turn();
