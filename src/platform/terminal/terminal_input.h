#pragma once
// The terminal's bytes as keys: read without blocking (the session's loop
// does the waiting), decoded, and queued until the program takes them. Only
// the drawing thread reads keys.

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/base/bios_key.h"
#include "platform/terminal/key_decoder.h"

class TerminalInput {
  public:
    explicit TerminalInput(int in_fd) : in_fd_(in_fd) {}

    // The decoder for this terminal: its keys, its ESC delay, its encoding.
    // Pre: its terminfo entry is set up.
    void start(bool utf8);

    // Reads what poll reported ready; ends the program when input has ended.
    void take(short events);
    // Reads what the terminal holds now, without waiting.
    void take_waiting();
    // At most once a clock tick: a run asks after every file.
    void take_waiting_at_most_once_a_tick();
    // Decoded keys join the queue; true when one earns a beep. A terminal too
    // small to show anything hears only its ways out (Ctrl-C, q).
    bool settle(bool too_small);
    // Settles a lone ESC or a cut-off sequence whose wait is over.
    void expire(std::int64_t now_ms);
    // Drops every key, decoded or not, with no beep; true when a terminal too
    // small heard a key (a beep).
    bool drop(bool too_small);
    // Ms until a pending sequence must be settled, or -1.
    int timeout_ms(std::int64_t now_ms) const { return decoder_.timeout_ms(now_ms); }

    bool empty() const { return keys_.empty(); }
    BiosKey take_key();
    // The first decoded ESC, taken from among the others; false when none.
    bool take_escape();
    bool closed() const { return closed_; }
    [[noreturn]] void ended();

  private:
    int in_fd_;
    bool closed_ = false;
    std::int64_t last_poll_ms_ = -1;
    KeyDecoder decoder_;
    std::vector<BiosKey> decoded_;
    std::deque<BiosKey> keys_;
};
