#pragma once
// Turns the bytes a terminal sends into BIOS keystrokes. Pure: it is given the
// bytes and the time they arrived, and never reads the terminal itself.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/bios_key.h"

// Wait for the rest of an escape sequence, in ms, when ESCDELAY is unset.
inline constexpr int DEFAULT_ESCAPE_DELAY_MS = 50;

// ESCDELAY as the user set it (ms), or the default for null, empty or bad text.
int escape_delay_from_env(const char* value);

class KeyDecoder {
  public:
    // utf8: the terminal sends UTF-8; otherwise bytes 128-255 are Latin-1.
    explicit KeyDecoder(int escape_delay_ms = DEFAULT_ESCAPE_DELAY_MS, bool utf8 = true);

    // Adds the keys a terminal's terminfo entry names (kcuu1 ... kcbt, kf1 to
    // kf12): lookup gives a capability's string, or null when it has none.
    // Pure still: the caller reads terminfo.
    void learn_terminal_keys(const char* (*lookup)(const char* capability));

    // Bytes that arrived at now_ms; decoded keys are appended to out. Unknown
    // escape sequences, characters CP437 lacks and glyphs that stand for a
    // control code yield no key: they are counted as refused.
    void feed(std::string_view bytes, std::int64_t now_ms, std::vector<BiosKey>& out);

    // Ms from now_ms until pending bytes (a lone ESC, a cut-off sequence) must be
    // settled by expire(); -1 when nothing is pending.
    int timeout_ms(std::int64_t now_ms) const;

    // Settles pending bytes whose wait is over: a lone ESC becomes ESC, an
    // incomplete sequence is dropped.
    void expire(std::int64_t now_ms, std::vector<BiosKey>& out);

    bool pending() const { return !pending_.empty(); }

    // Inputs refused since the last call (each earns a beep).
    int take_refused() {
        const int refused = refused_;
        refused_ = 0;
        return refused;
    }

  private:
    struct LearnedKey {
        std::string bytes;
        BiosKey key;
    };

    int escape_delay_ms_;
    std::vector<LearnedKey> learned_;
    bool utf8_;
    std::string pending_;
    std::int64_t pending_since_ms_ = 0;
    int refused_ = 0;
};
