#pragma once
// The operation kinds, one row each: what the screens, the log and the steps
// show or do differently for a SEARCH, a COPY and a DELETE. The code asks the
// row, never the kind. The rows are plain data in records/ because the
// records, the messages, the engine and the services all read them; what acts
// on a file is the engine's own and lives beside it (engine/operation_acts.h),
// and the options lists are the services' (services/option_dialogs.cpp),
// found by the row's options_list.

// The value of OperationParams::kind (records/operation_params.h).
inline constexpr char KIND_NONE = 0;
inline constexpr char KIND_SEARCH = 's';
inline constexpr char KIND_COPY = 'c';
inline constexpr char KIND_DELETE = 'd';

// The logs' names, in the start-up directory.
inline constexpr const char* COPY_LOG_NAME = "COPY_LOG.DWR";
inline constexpr const char* DELETE_LOG_NAME = "DEL_LOG.DWR";

// A heading written in the window's own colours, not on its own background.
inline constexpr int IN_WINDOW_COLOURS = -1;

// The position of the kind's options list among the services' dialogs.
enum class OptionsList { search, copy, remove };

struct RunWindowLook {
    const char* title;  // nullptr: the kind opens no run window
    int frame_fg, frame_bg;
    int title_fg, title_bg;
};

struct OperationKindRow {
    char kind;
    // A target drive and directory after the source's: its own steps, texts
    // and LAST CHOICE replay.
    bool has_target;
    // The passes each found file takes: its announcement, then its act. 0:
    // the files are only listed (no log, no confirmation, no preview).
    int passes_per_file;
    const char* log_name;  // nullptr: none

    const char* drive_title;  // the (source) drive list's
    const char* target_drive_title;
    const char* directory_heading;  // the (source) directory step's
    const char* target_directory_heading;
    int directory_heading_fg;  // IN_WINDOW_COLOURS: written in the window
    const char* summary_heading;
    int summary_heading_fg;  // IN_WINDOW_COLOURS: written in the window

    const char* confirm_each_text;  // under " Individual Confirmation of the"
    const char* confirm_file_title;
    RunWindowLook run_window;
    const char* preview_title;
    int preview_fg;

    OptionsList options_list;
    bool options_clear_preview;  // a fresh options list starts without one
    bool options_name_log;       // the log's path is known from the list on
    bool options_warn_first;     // the menu's warning window before the list
    bool keeps_delete_choice;    // LAST CHOICE keeps the delete marks
};

// The rows in the order the FILE SERVICES menu offers them.
extern const OperationKindRow OPERATION_KIND_ROWS[3];

// The row of kind (KIND_SEARCH, KIND_COPY or KIND_DELETE); the SEARCH row for
// any other value, as the screens of an unset kind have always been drawn.
const OperationKindRow& operation_kind_row(char kind);
// False for KIND_NONE: nothing chosen, or nothing run yet.
bool is_operation_kind(char kind);
