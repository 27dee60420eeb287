#pragma once
// The signals a terminal session answers. Handlers only record (an atomic and
// a byte down the self-pipe) and the session acts at its next safe point; the
// ones that must give the terminal back at once (a stop, a crash, a second
// ending signal) use only async-signal-safe calls and bytes prepared in advance.

#include <signal.h>
#include <termios.h>

#include <memory>
#include <string_view>
#include <vector>

// A run ended by a signal ends with this plus its number.
inline constexpr int SIGNAL_EXIT_BASE = 128;

// The signals that come from outside: the drawing thread's alone, and held
// while the program leaves.
sigset_t outside_signals();

// An alternate stack for the calling thread's handlers, so that a crash from
// an overflowed stack is still handled. Pre: made and destroyed on one thread.
class AlternateSignalStack {
  public:
    AlternateSignalStack();
    ~AlternateSignalStack();
    AlternateSignalStack(const AlternateSignalStack&) = delete;
    AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

  private:
    std::vector<char> memory_;
    stack_t previous_{};
};

struct SignalRole {
    int number;
    void (*handler)(int);
    int flags;
};

// The handlers, in place while a session has the terminal.
class TerminalSignals {
  public:
    // What a handler restores: the terminal's modes on in_fd and out_fd, and
    // restore_bytes written to out_fd; wake_fd is the self-pipe's write end.
    void install(int in_fd, int out_fd, const termios& in_mode, const termios& out_mode,
                 int wake_fd, std::string_view restore_bytes);
    // Pre: the signals from outside are held.
    void remove();

  private:
    bool installed_ = false;
    std::vector<SignalRole> roles_;
    std::vector<struct sigaction> previous_actions_;
    std::unique_ptr<AlternateSignalStack> stack_;
};

// What the handlers recorded, each given once. The terminating signal's
// number, or 0.
int signal_terminate_take();
bool signal_continue_take();
bool signal_resize_take();

// The writer's side of a stop: a stop never cuts a frame in two. While a frame
// is written a SIGTSTP waits for its end, and the stop happens there; once the
// terminal has been given back nothing is written until it is taken again.
//
// False when the terminal is given back: write nothing.
bool signal_output_begin();
// Whether a handler gave the terminal back while the frame was written (a crash).
bool signal_output_given_back();
// The frame is out: a stop that came meanwhile happens here.
void signal_output_end();
// The terminal is the program's again, after a stop.
void signal_output_taken();

// For main, as it leaves: the signals that come from outside (keys typed meanwhile
// included) are held for what is left of the process, so none can stop or end it
// once the terminal is given back.
void hold_signals_until_exit();
