#pragma once
// The directory listing: the walk collects the directories of a drive.

// Stores the selected directory (current_path) in the listing's list at
// match_count. 1 to go on, -1 to stop the walk.
int store_directory_entry();
