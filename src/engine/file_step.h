#pragma once
// The per-file step of a COPY or DELETE: each selected file is first
// announced (its path in the log and in the operation window), then copied
// or deleted, and its destination written after a copy.

#include <string>
#include <string_view>

// The entry the step works on: current_path from the walk, or a preview
// list text (the path with its date line, cut to the list's width).
void set_file_step_text(std::string text);
// With a preview text, the path it shows as the host names it (the text is
// screen characters); empty: the text's own path.
void set_file_step_path(std::string path);
// No entry, no path.
void file_step_reset();

// A record of the run that is not a file's (a directory the walk could not
// read): the path and the text on the window's next lines, as a file's lines
// are laid out, and the path and log_text in the log. 1 to go on, -1 when the
// user ended a DELETE at its page pause.
int notice_step(const std::string& host_path, const char* text, const char* log_text);

// One pass for the entry: phase 0 announces, phase 1 acts. ESC waiting at
// the keyboard ends the program (User Termination). 1 to go on, -1 to stop.
int file_step();

// The path of a preview list text: the text before its date line. A path may
// hold blanks, so the date line is recognised by its shape, also when the cut
// left only its beginning. The whole text when there is none.
std::string preview_entry_path(std::string_view text);
