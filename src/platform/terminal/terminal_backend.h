#pragma once
// The real back end: page 0 of the video model shown in the user's terminal
// through ncursesw, and the terminal's bytes decoded into keystrokes.

#include <memory>
#include <string>

#include "platform/base/backend.h"

class TerminalBackend : public Backend {
  public:
    // Takes over the terminal on in_fd/out_fd (normally 0 and 1) and sets the
    // video mode from its colours. Null when that cannot be done (not a terminal,
    // an unknown TERM, one already open); error then holds a one-line message
    // for the user. The model is left alone: the first flush paints it all.
    //
    // Ways out it takes itself, by end_program (a ProgramEnd unwinding to main):
    // end of input or a hang-up gives status 1; SIGTERM, SIGHUP, SIGINT,
    // SIGQUIT and the other ending signals from outside give 128 + the signal
    // number at the next key_waiting(), wait_key() or safe_point(). A crash
    // signal removes a copy's temporary and notes the end in the log
    // (signal_cleanup.h) before it ends the process; SIGXFSZ is ignored.
    static std::unique_ptr<TerminalBackend> open(int in_fd, int out_fd, std::string& error);

    // Leaves the terminal as it was found: normal mode, cursor shown, cleared.
    ~TerminalBackend() override = default;
};
