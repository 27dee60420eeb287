/*
 * Turns ready bytes from the terminal into queued keys. A read of up to 256 bytes goes through
 * decoder_ into decoded_, and settle() moves the result to keys_, where take_key() and
 * take_escape() find it. Until settle() runs, fresh keys are invisible to empty() and to both
 * takers. start() comes before any reading, since it builds the decoder for this terminal. End of
 * input, a failed read or a hang-up leaves through ended(), which does not return.
 */
#include "platform/terminal/terminal_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/base/clock.h"
#include "platform/base/program_end.h"
#include "platform/terminal/terminal_looks.h"

namespace {

constexpr int INPUT_ENDED_STATUS = 1;

}  // namespace

void TerminalInput::start(bool utf8) {
    decoder_ = KeyDecoder(escape_delay_from_env(std::getenv("ESCDELAY")), utf8);
    decoder_.learn_terminal_keys(capability);
}

// POLLIN is tested before the hang-up flags, so bytes still waiting when the line drops are read
// before the program ends. EINTR and EAGAIN are no end of input: the next poll reports the bytes
// again.
void TerminalInput::take(short events) {
    if ((events & POLLIN) != 0) {
        char bytes[256];
        const ssize_t count = read(in_fd_, bytes, sizeof bytes);
        if (count > 0) {
            decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(count)), monotonic_ms(),
                          decoded_);
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
            ended();
        }
    } else if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        ended();
    }
}

void TerminalInput::take_waiting() {
    for (;;) {
        pollfd input{in_fd_, POLLIN, 0};
        if (poll(&input, 1, 0) <= 0) return;
        take(input.revents);
    }
}

// A few milliseconds no typist can tell.
void TerminalInput::take_waiting_at_most_once_a_tick() {
    // An equal reading means this tick has had its poll. last_poll_ms_ starts at -1, so the first
    // call is not mistaken for a repeat.
    const std::int64_t now = coarse_monotonic_ms();
    if (now == last_poll_ms_) return;
    last_poll_ms_ = now;
    pollfd input{in_fd_, POLLIN, 0};
    if (poll(&input, 1, 0) > 0) take(input.revents);
}

// Expiry runs first, so an ESC whose wait is just over joins this batch instead of the next.
bool TerminalInput::settle(bool too_small) {
    decoder_.expire(monotonic_ms(), decoded_);
    const bool refused = decoder_.take_refused() > 0;
    if (decoded_.empty()) return refused;
    if (too_small) {
        // Nothing may be done unseen; only the ways out are heard.
        for (const BiosKey& key : decoded_) {
            if (key == CTRL_C_KEY || key.character == 'q' || key.character == 'Q')
                end_program(INPUT_ENDED_STATUS);
        }
        decoded_.clear();
        return true;
    }
    keys_.insert(keys_.end(), decoded_.begin(), decoded_.end());
    decoded_.clear();
    return refused;
}

// The settled keys land in decoded_ and still need settle() to reach the queue.
void TerminalInput::expire(std::int64_t now_ms) {
    decoder_.expire(now_ms, decoded_);
}

// settle(true) runs before anything is cleared, so Ctrl-C or q can still end the program. Taking
// the refused count afterwards keeps old refusals from beeping at the next settle().
bool TerminalInput::drop(bool too_small) {
    const bool beep = too_small && settle(true);
    decoder_.take_refused();
    decoded_.clear();
    keys_.clear();
    return beep;
}

BiosKey TerminalInput::take_key() {
    if (keys_.empty()) return BiosKey{};
    const BiosKey key = keys_.front();
    keys_.pop_front();
    return key;
}

// The keys around the ESC keep their order.
bool TerminalInput::take_escape() {
    const auto escape = std::find_if(keys_.begin(), keys_.end(), is_escape);
    if (escape == keys_.end()) return false;
    keys_.erase(escape);
    return true;
}

// closed_ is set first because end_program() unwinds the stack, and code run on the way out can
// ask closed().
void TerminalInput::ended() {
    closed_ = true;
    end_program(INPUT_ENDED_STATUS);
}
