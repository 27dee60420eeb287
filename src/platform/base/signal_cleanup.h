#pragma once
// What a signal that ends the program undoes or records on its way out: the
// temporary of a copy in progress is removed, and the open log gets its
// abnormal-end note. All of it is prepared in advance (a directory descriptor
// and a name in a fixed buffer, the log's descriptor and the note's bytes), so
// that a handler needs only async-signal-safe calls.

#include <cstddef>
#include <string_view>

inline constexpr std::size_t SIGNAL_CLEANUP_NAME_BYTES = 64;
inline constexpr std::size_t SIGNAL_CLEANUP_NOTE_BYTES = 64;

// The temporary a handler must remove: name (shorter than
// SIGNAL_CLEANUP_NAME_BYTES) in the directory open as directory_fd; -1
// clears it.
void signal_cleanup_temporary(int directory_fd, std::string_view name);
// The log that gets note when a signal ends the program; -1 clears it.
void signal_cleanup_log(int fd, std::string_view note);
// A descriptor is closed: it is no longer anyone's log.
void signal_cleanup_closed(int fd);

// For a handler: unlinks the temporary with one call, then writes the note.
// Each is done once.
void signal_cleanup_run();
