#pragma once
// The copy engine: one selected file (current_path) into the copy
// destination, after the confirmation, the free-space and the attribute
// tests, reported in the [ COPY ] window and in COPY_LOG.DWR. Five files that
// do not fit end the run at the next file with the No Room window.

inline constexpr int NO_ROOM_LIMIT = 5;

// The last copy_file found the file larger than the free space.
int insufficient_space();
void set_insufficient_space(int flag);
// No refusal for space, no copies remembered.
void copy_engine_reset();
// The run is over: the workers stop, and what they copied ahead goes.
void copy_engine_run_end();

// Fixes the destination directory once: the one the steps chose and held, or
// else the one its text (the target or the default directory) resolves to.
// Every file of the run then goes into that directory by its exact name. Done
// by the first copy_file of a run when not done before. 0, or a DOS error code.
int copy_target_resolve();

// 1 to go on with the walk, -1 to stop it (the user ended the run, or the
// disk is full).
int copy_file();

// The window text for an attribute value that may not be copied (compared
// whole: 2-7), or null.
const char* copy_refusal_text(int attribute);
