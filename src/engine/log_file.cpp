#include "engine/log_file.h"

#include <string>

#include "engine/operation_params.h"
#include "platform/dos_file.h"

bool log_write(std::string_view text) {
    if (run_state.log_handle == 0) return true;
    std::string stored;
    stored.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '\n') stored += '\r';
        stored += c;
    }
    std::size_t written = 0;
    const int error = dos_write(run_state.log_handle, stored.data(), stored.size(), written);
    return error == 0 && written == stored.size();
}

void log_record(std::string_view text) {
    if (!log_write(text)) ++run_state.log_errors;
}

void log_path_record(std::string_view host_text) {
    std::string text(host_text);
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = '?';
    }
    log_record(text);
}

void log_close() {
    if (run_state.log_handle == 0) return;
    dos_close(run_state.log_handle);
    run_state.log_handle = 0;
}
