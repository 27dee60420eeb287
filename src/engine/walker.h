#pragma once
// The directory walker and the file matcher: every entry of the current
// directory (and, for a tree, of every directory below it, depth first) that
// the operation selects goes to the handler the operation needs.

#include <string>
#include <vector>

#include "platform/dos/dos_find.h"
#include "records/operation_params.h"

inline constexpr int SELECTED_FILE_ATTRIBUTES = ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM;
inline constexpr int DIRECTORY_PASS_ATTRIBUTES =
    ATTRIBUTE_READ_ONLY | ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM | ATTRIBUTE_DIRECTORY;
// With "List Subdirectories", a longer directory and name ends the program.
inline constexpr int PATH_GUARD_LIMIT = 65;
// A directory of the tree that could not be entered or read: after its path
// in the run's window, and after its path in the log.
inline constexpr const char* UNREADABLE_DIRECTORY_TEXT = "Directory could not be read";
inline constexpr const char* UNREADABLE_DIRECTORY_LOG = "\nDirectory could not be read\n\n";

// Find-first (first 1) or find-next into the caller's record, over the one
// read the walk made of its directory. 1 when an entry was delivered, 0 when
// there is none.
// The filter, at find-first, leaves out what the caller would skip anyway.
int find_entry(DirectorySnapshot& snapshot, const std::string& pattern, FindRecord& record,
               int attributes, int first, FindFilter filter = {});

// The current directory only.
void walk_directory();
// The current directory and every directory below it: a directory's entries
// first, then each subdirectory whole. Links are never entered: each
// directory is opened from its parent by its exact name, not following one.
// One that cannot be entered or read is named in the run's window and log
// (a preview's: the log only; a listing's: nowhere) and the walk goes on.
void walk_tree();
// What a walk selects: the pattern as typed (a name without wild cards is
// that spelling first), the attribute bits an entry must have, and the time
// filter.
struct WalkSelection {
    std::string pattern;
    int attribute_mask = 0;
    TimeFilter time;
};
// walk_tree for a directory listing (listing_mode set), selecting by its own
// selection, not the operation's: each directory the walk selects goes to
// store, which ends the walk by returning -1.
using ListingStore = int (*)();
void walk_tree_listing(ListingStore store, const WalkSelection& selection);
// No listing under way.
void walker_reset();
// The exact names of the directory being walked, below the one the walk
// started in.
const std::vector<std::string>& walk_names();
// walk_tree with another handler in select_entry's place (1 to go on, -1 to
// end the walk), so that the walk itself can be measured and counted.
using EntryVisitor = int (*)(const FindRecord& record);
void walk_tree_with(EntryVisitor visit);

// The matcher and dispatcher for one entry, found in record.directory: 1 to
// go on, -1 to end the walk.
int select_entry(const FindRecord& record);
