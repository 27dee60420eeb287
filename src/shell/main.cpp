#include <cstdio>
#include <exception>
#include <string>

#include "errors/termination.h"
#include "platform/backend.h"
#include "platform/dos_drive.h"
#include "platform/heap.h"
#include "platform/program_end.h"
#include "platform/terminal_backend.h"
#include "shell/startup.h"

int main() {
    std::string error;
    // A bad drive mapping is refused before the terminal is taken over.
    if (dos_drives_from_environment(error) != 0) {
        std::fprintf(stderr, "diskwrangler: %s\n", error.c_str());
        return 1;
    }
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
