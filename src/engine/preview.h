#pragma once
// The preview of a COPY or DELETE: the walk collects the selected files, the
// user marks the ones to act on.

#include <array>
#include <string>
#include <vector>

#include "records/operation_params.h"

// What the text in a slot of preview_list stands for: the entry as it was
// found, so that a marked text is acted on as found.
const EntryPlace& preview_entry(int slot);
// No entries, no paths.
void preview_reset();

// Stores the selected entry (current_path with its date line) in
// preview_list at match_count, and the entry itself beside it. The 250th
// shows the preview-limit message and ends the walk and the run (-1). 1 to go
// on.
int store_preview_entry();
// The pick list over the collected files; the marked ones are copied or
// deleted, in list order, without further question. The list is freed.
void preview_and_run();
// Makes a stored slot the entry the per-file step works on.
void preview_take_entry(int slot);
// The names of the marked entries after the one in hand that were found in
// its directory, in the order they will be acted on.
std::vector<std::string> preview_names_ahead();
// Frees every text of the list and lets go of the entries.
void preview_release();
