#pragma once
// The directory listing: the walk collects every directory of a drive into
// a list, the user marks the one the operation works in. The start-up
// drive's list is kept for later listings; any other drive's is released.

#include <array>
#include <string>
#include <vector>

#include "records/operation_params.h"

// Set while the walk stores into dir_list_other_drive, else it stores into
// dir_list_start_drive.
extern int other_drive_list;
// Directories the last scan of the start-up drive found.
int start_drive_count();
// The slot of the directory marked last, and how many were marked.
int chosen_directory();
int marked_count();
// No scan made, nothing marked, no paths, the start-up drive's list in use.
void directory_listing_reset();

inline constexpr int DIRECTORY_LIMIT = 250;

// Stores the selected directory (current_path) at match_count: its text cut
// for its slot, its real path beside it. The 250th shows message 14 and ends
// the walk (-1). 1 to go on.
int store_directory_entry();

// flag 0: scan the drive of list_drive_letter first; any other value: show
// the lists as they stand. 0 when exactly one directory was marked (its slot
// in chosen_directory), 1 when the list was left with ESC and nothing marked,
// LISTING_TOO_LONG when the scan met the limit: no list is shown or kept.
inline constexpr int LISTING_TOO_LONG = 2;
int list_directories(int flag);

// The list of a drive's listing, and its real paths.
FileList& directory_list_of(char drive_letter);
const std::string& directory_path_of(char drive_letter, int slot);
// For a slot whose path does not name the directory found (a "\" inside a
// name): its exact names below the drive's root. Empty otherwise.
const std::vector<std::string>& directory_names_of(char drive_letter, int slot);

// Opens a directory of the drive by its exact names below the root, never
// through a link. 0, or a DOS error code.
int directory_open_by_names(char drive_letter, const std::vector<std::string>& names,
                            DirectoryRef& directory);
// The DOS text of those names: what the screens show of such a directory.
std::string directory_text_of_names(char drive_letter, const std::vector<std::string>& names);

// Frees every text of the other drive's list and forgets its paths.
void directory_list_release_other();
