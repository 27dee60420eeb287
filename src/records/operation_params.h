#pragma once
// The one record of a file-services operation, the working state of its run,
// the text lists, and the copy LAST CHOICE replays.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/dos_entry.h"
#include "platform/dos/dos_find.h"    // the attribute bits of attribute_mask
#include "records/operation_kinds.h"  // the kinds' values

// Input limits of the fields typed by the user (terminator included).
inline constexpr int FILE_PATTERN_WIDTH = 14;
inline constexpr int TIME_SPEC_WIDTH = 26;
inline constexpr int PATH_WIDTH = 128;
inline constexpr int CURRENT_NAME_WIDTH = 20;

// The parsed time specification. Day numbers count from 1 January 1980 = 1.
struct TimeFilter {
    int time_filter_on = 0;
    int today = 0;
    int relative = 0;
    int cumulative = 0;
    int after = 0;
    int before = 0;
    int range = 0;
    int first_day = 0;
    int second_day = 0;
    bool operator==(const TimeFilter&) const = default;
};

// A directory as the step that chose it left it; what the screens show of it
// stays in the record's own texts (source_dir_full, target_dir). exact is the
// file system's spelling (C:\old where C:\OLD is shown), what a replay
// resolves afresh; names, when not empty, are its exact names below the
// drive's root, for a directory whose DOS text names another (a "\" inside a
// name); held is the directory itself, which the run acts on.
struct ChosenDirectory {
    std::string exact;
    std::vector<std::string> names;
    DirectoryRef held;
    bool operator==(const ChosenDirectory&) const = default;
};

// Flags are counted up when chosen: any value above 0 means chosen.
struct OperationParams {
    char kind = KIND_NONE;
    std::string file_pattern;  // upper-cased, as the screens show it
    // As typed, in the host's bytes: a name without wild cards is that
    // spelling first in each directory walked.
    std::string file_pattern_typed;
    int want_system = 0;
    int want_hidden = 0;
    int want_read_only = 0;
    int want_directory = 0;
    int attribute_mask = 0;
    int single_directory = 1;
    int preview = 0;
    int delete_selected = 0;
    int delete_accepted = 0;

    int time_spec_requested = 0;
    int time_spec_chosen = 0;
    std::string time_spec_text;
    TimeFilter time;

    char source_drive_letter = 0;
    char target_drive_letter = 0;
    int source_drive_index = 0;   // 0 = A
    int source_drive_number = 0;  // 1 = A
    int last_drive_number = 0;    // 1 = A
    char list_drive_letter = 0;
    std::string source_dir;       // without drive: "\UTIL"
    std::string source_dir_full;  // with drive: "C:\UTIL"
    std::string default_dir;
    std::string source_home_dir;
    std::string target_home_dir;
    std::string target_dir;
    std::string dir_input;
    // The chosen directories, made by the steps that chose them and held
    // until the run ends; LAST CHOICE keeps their spelling only.
    ChosenDirectory source_chosen;
    ChosenDirectory target_chosen;
    int use_default_dir = 0;
    int target_dir_missing = 0;
    int source_dir_missing = 0;
    std::string log_path;
    bool operator==(const OperationParams&) const = default;
};

struct RunState {
    int confirm_each = 0;
    int log_handle = 0;  // 0: no log open
    int match_count = 0;
    int passes_per_file = 0;
    int phase = 0;
    int op_line = 0;
    int search_line = 0;
    int log_errors = 0;
    int user_declined = 0;
    int refused = 0;
    int space_refusals = 0;
    int no_room_count = 0;
    int run_aborted = 0;
    int op_window_open = 0;
    int user_break = 0;
    int listing_mode = 0;
    int in_pick_list = 0;      // left alone by the end-of-run reset
    std::string current_path;  // what the screen and the log show
    std::string current_name;
    EntryPlace current_entry;  // what is acted on: where the entry was found
    std::int64_t current_size = 0;
    // The bytes the file's blocks take, as found (fewer than its size: a
    // sparse file); the most when not known, so that the size stands.
    std::int64_t current_allocated = INT64_MAX;
    std::string copy_target_path;
    // The directory the run reads, proved at its start to be the chosen one.
    DirectoryRef source_directory;
    // The COPY destination directory, resolved once from its typed text.
    DirectoryRef copy_target_directory;
    // Log bytes not yet written: one file's record goes out in one write.
    std::string log_pending;
    // Where each text whose failure counts in log_errors ends in log_pending.
    std::vector<std::size_t> log_counted_ends;
    bool operator==(const RunState&) const = default;
};

// 251 slots of heap texts with a mark word each; slot 0 is reserved and found
// entries go to slots 1-249.
inline constexpr int FILE_LIST_SLOTS = 251;
inline constexpr int FILE_LIST_LAST_ENTRY = 249;
inline constexpr int DIRECTORY_TEXT_LIMIT = 73;
inline constexpr int PREVIEW_TEXT_LIMIT = 75;

struct FileListSlot {
    char* text = nullptr;  // from the program's heap
    int mark = 0;
    bool operator==(const FileListSlot&) const = default;
};
using FileList = std::array<FileListSlot, FILE_LIST_SLOTS>;

extern OperationParams operation;
extern RunState run_state;
extern OperationParams last_choice;  // kind 0: nothing run yet
extern int runs_completed;
extern FileList preview_list;
extern FileList dir_list_start_drive;
extern FileList dir_list_other_drive;
// The source directory as the run works with it.

// Where a COPY's files go, as text: the default directory when the chosen
// one was missing at a replay, else the chosen one as spelt.
const std::string& copy_destination_text(const OperationParams& params);

// Frees every slot's text and clears the marks.
void file_list_clear(FileList& list);

// Every record as at start. The lists' texts are not freed: the heap reset
// that comes first took them.
void operation_params_reset();

// The row of operation.kind.
const OperationKindRow& operation_kind_row();

void save_last_choice();
void restore_last_choice();
