#pragma once
// The run's log file, COPY_LOG.DWR or DEL_LOG.DWR in the start-up directory:
// a text file, so each line feed of its format is stored as CR LF. The handle is
// run_state.log_handle; 0 means no log, and nothing is written then.

#include <string_view>

#include "platform/dos/dos_entry.h"
#include "records/operation_kinds.h"  // the logs' names

// Creates the run's log as a new file of that name in the directory (an
// existing log is replaced, its other names keep their bytes) and makes it
// run_state.log_handle; a signal that ends the program notes the end in it.
// 0, or a DOS error code, with no log then.
int log_create(const DirectoryRef& directory, const char* name);

// Texts are held and go out at log_flush: a file's path in one write before
// the file is acted on, its outcome in one after. A failure counts as it
// would for each text written alone.
void log_write(std::string_view text);
// log_write with a failure counted in run_state.log_errors.
void log_record(std::string_view text);
// Writes what is held. Called after each pass of a file, before any key wait
// of a run, and by log_close; the program's ends write what is held
// themselves.
void log_flush();
// log_record for a host text (a path): a CR or LF byte in it is written as
// "?", so that no name can forge a line of the log.
void log_path_record(std::string_view host_text);
// Writes what is held and closes the log; the handle becomes 0. A failed
// close is not reported.
void log_close();
