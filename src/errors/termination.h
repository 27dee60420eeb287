#pragma once
// The one place where the program ends itself.

// The codes, named once for every caller.
inline constexpr int TERMINATE_QUIETLY = 1;  // any code above 0
inline constexpr int TERMINATE_NO_MEMORY = 0;
inline constexpr int TERMINATE_USER_BREAK = 0;  // with run_state.user_break set
inline constexpr int TERMINATE_NOT_OPENED = -1;
inline constexpr int TERMINATE_NOT_CREATED = -2;
inline constexpr int TERMINATE_GUARD_CHANGED = -3;
inline constexpr int TERMINATE_HEAP_CORRUPTED = -4;

// The note an abnormal end leaves in an open log, written as the log's lines
// are: each line feed as CR LF.
inline constexpr char TERMINATION_LOG_NOTE[] = "\r\nAbnormal Termination";

// Codes 1 and above end quietly. 0 and below show a termination window naming
// the reason (-1 source not opened, -2 target not created, -3 guard area
// changed, -4 heap damaged, else out of memory or the user's ESC in a run),
// note the abnormal end in an open log, and wait for a key first. The exit
// status is 1 on every path.
[[noreturn]] void terminate_program(int code);

// The last steps of every end: the critical-error handler put back, the
// screen cleared, the start-up border and the normal cursor, status 1. The
// current drive and directory stay as they are.
[[noreturn]] void leave_program();

// An end that cut a run short with its log open, through terminate_program
// or from outside it (a signal, the terminal gone): what the log still holds
// is written, then the abnormal-end note, and the log is closed.
void note_abnormal_end();
