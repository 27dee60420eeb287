#pragma once
// The preview of a COPY or DELETE: the walk collects the selected files, the
// user marks the ones to act on.

#include <array>

#include "records/operation_params.h"

// What each text of preview_list stands for, slot for slot: the entry as it
// was found, so that a marked text is acted on as found.
extern std::array<EntryPlace, FILE_LIST_SLOTS> preview_entries;
// And the path of each as the host names it (the list's texts are what the
// screen shows).
extern std::array<std::string, FILE_LIST_SLOTS> preview_paths;

// Stores the selected entry (current_path with its date line) in
// preview_list at match_count, and the entry itself beside it. The 250th
// ends the program after the preview-limit message. 1 to go on.
int store_preview_entry();
// The pick list over the collected files; the marked ones are copied or
// deleted, in list order, without further question. The list is freed.
void preview_and_run();
// Makes a stored slot the entry the per-file step works on.
void preview_take_entry(int slot);
// Frees every text of the list and lets go of the entries.
void preview_release();
