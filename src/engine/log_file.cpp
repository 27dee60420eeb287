/*
 * Gathers the run's log text in run_state.log_pending and writes it in one piece at a flush. Texts
 * whose loss must count leave their end offset in log_counted_ends, which the flush compares with
 * the bytes written. Without a handle new text is dropped.
 */
#include "engine/log_file.h"

#include <string>

#include "errors/termination.h"
#include "platform/base/signal_cleanup.h"
#include "platform/dos/dos_copy.h"
#include "platform/dos/dos_file.h"
#include "records/operation_params.h"

namespace {

void hold(std::string_view text, bool counted) {
    if (run_state.log_handle == 0) return;
    std::string& held = run_state.log_pending;
    for (const char c : text) {
        if (c == '\n') held += '\r';
        held += c;
    }
    // Taken after the CRs are added, so the offset counts bytes as they are written.
    if (counted) run_state.log_counted_ends.push_back(held.size());
}

}  // namespace

int log_create(const DirectoryRef& directory, const char* name) {
    run_state.log_handle = 0;
    int handle = 0;
    const int error = dos_create_replacing(directory, name, handle);
    if (error != 0) return error;
    run_state.log_handle = handle;
    signal_cleanup_log(handle, TERMINATION_LOG_NOTE);
    return 0;
}

void log_write(std::string_view text) {
    hold(text, false);
}

void log_record(std::string_view text) {
    hold(text, true);
}

void log_flush() {
    std::string& held = run_state.log_pending;
    if (run_state.log_handle != 0 && !held.empty()) {
        std::size_t written = 0;
        if (dos_write(run_state.log_handle, held.data(), held.size(), written) != 0) written = 0;
        // With ends at 10, 25 and 40 and 30 bytes written, only the last text counts as an error;
        // a failed write counts all three.
        for (const std::size_t end : run_state.log_counted_ends) {
            if (end > written) ++run_state.log_errors;
        }
    }
    // Text and offsets go together, as the offsets point into the text; what failed is not tried
    // again.
    held.clear();
    run_state.log_counted_ends.clear();
}

void log_path_record(std::string_view host_text) {
    std::string text(host_text);
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = '?';
    }
    log_record(text);
}

void log_close() {
    log_flush();
    if (run_state.log_handle == 0) return;
    dos_close(run_state.log_handle);
    run_state.log_handle = 0;
}
