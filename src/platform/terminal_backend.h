#pragma once
// The real back end: page 0 of the video model shown in the user's terminal
// through ncursesw, and the terminal's bytes decoded into keystrokes.

#include <memory>
#include <string>

#include "platform/backend.h"

class TerminalBackend : public Backend {
public:
    // Takes over the terminal on in_fd/out_fd (normally 0 and 1) and sets the
    // video mode from its colours. Null when that cannot be done (not a terminal,
    // an unknown TERM); error then holds a one-line message for the user.
    static std::unique_ptr<TerminalBackend> open(int in_fd, int out_fd, std::string& error);

    // Leaves the terminal as it was found: normal mode, cursor shown, cleared.
    ~TerminalBackend() override = default;
};
