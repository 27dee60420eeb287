#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "errors/termination.h"
#include "platform/base/backend.h"
#include "platform/base/program_end.h"
#include "platform/base/workers.h"
#include "platform/dos/directory_handle.h"
#include "platform/dos/dos_drive.h"
#include "platform/host/heap.h"
#include "platform/terminal/terminal_backend.h"
#include "platform/terminal/terminal_signals.h"
#include "shell/command_line.h"
#include "shell/startup.h"

namespace {

// 0, or 1 when the text could not be written (a full disk, a closed pipe).
int print_and_exit(const char* text) {
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The command line and the drive mapping are answered before the
    // terminal is taken over, so a refusal or a --help never touches it.
    const CommandLine command = command_line_parse({argv + (argc > 0 ? 1 : 0), argv + argc});
    switch (command.action) {
        case CommandAction::help: {
            std::string error;
            const int drives = command.directory_named
                                   ? dos_drives_from_environment_in(command.directory, error)
                                   : dos_drives_from_environment(error);
            return print_and_exit(
                (command_line_usage() + command_line_drives(drives, error)).c_str());
        }
        case CommandAction::version:
            return print_and_exit(command_line_version());
        case CommandAction::refuse:
            std::fprintf(stderr, "diskwrangler: %s\n%s",
                         command_line_printable(command.complaint).c_str(), command_line_usage());
            return EXIT_USAGE;
        case CommandAction::run:
            break;
    }
    std::string error;
    const int drives = command.directory_named
                           ? dos_drives_from_environment_in(command.directory, error)
                           : dos_drives_from_environment(error);
    if (drives != 0) {
        std::fprintf(stderr, "diskwrangler: %s\n", command_line_printable(error).c_str());
        return EXIT_USAGE;
    }
    const int jobs = worker_jobs_from_environment(error);
    if (jobs < 0) {
        std::fprintf(stderr, "diskwrangler: %s\n", command_line_printable(error).c_str());
        return EXIT_USAGE;
    }
    set_worker_jobs(jobs);
    host_raise_open_file_limit();
    descriptors_ahead_refresh();
    std::unique_ptr<TerminalBackend> terminal = TerminalBackend::open(0, 1, error);
    if (!terminal) {
        std::fprintf(stderr, "diskwrangler: %s\n", error.c_str());
        return 1;
    }
    set_backend(terminal.get());
    int status = 1;
    std::string failure;
    try {
        run_diskwrangler();
    } catch (const ProgramEnd& end) {
        status = end.status;
    } catch (const std::exception& unexpected) {
        failure = unexpected.what();
    }
    // An end from outside (a signal, the terminal gone) in the middle of a run
    // leaves its log open: the log says the run was cut short.
    try {
        note_abnormal_end();
    } catch (const ProgramEnd&) {
    }
    // An end that came with boxes open (a signal, Ctrl-C at the size notice)
    // leaves their blocks: given back, so a leak checker sees only real leaks.
    heap_reset();
    set_backend(nullptr);
    hold_signals_until_exit();
    terminal.reset();  // the terminal is restored before anything is printed
    if (!failure.empty()) std::fprintf(stderr, "diskwrangler: %s\n", failure.c_str());
    return status;
}
