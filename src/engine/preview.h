#pragma once
// The preview of a COPY or DELETE: the walk collects the selected files, the
// user marks the ones to act on.

// Stores the selected entry (current_path with its date line) in
// preview_list at match_count. 1 to go on, -1 to stop the walk.
int store_preview_entry();
