#pragma once
// The device behind the video model and the keyboard: a real terminal, or a
// virtual one that tests script.

#include <cstdint>

#include "platform/base/bios_key.h"

// A typist's next key comes well within this; a burst has ended when none has.
inline constexpr int BURST_QUIET_MS = 300;

class Backend {
  public:
    virtual ~Backend() = default;

    // The model changed; show it within 50 ms even if no key is awaited.
    virtual void changed() = 0;
    // Show the model now.
    virtual void flush() = 0;
    // The program is about to block in something other than a key wait (a
    // file operation): what changed must be seen first.
    virtual void before_blocking() {}
    // A point inside long work (each chunk of a copy) where a recorded signal
    // may end the program: the unwinding cleans up what the work left.
    virtual void safe_point() {}

    // Never blocks.
    virtual bool key_waiting() = 0;
    // Ms until a key still being decoded (a lone ESC, a cut-off sequence) is
    // settled one way or the other, or -1 when none is.
    virtual int key_settles_in_ms() { return -1; }
    // Pre: key_waiting().
    virtual BiosKey take_key() = 0;
    // Takes the first ESC among every key typed so far and leaves the others,
    // in order, for whatever reads them next; false when none is there. Never
    // blocks.
    virtual bool take_escape() = 0;
    // Blocks, using no CPU, until key_waiting() holds; the model is shown first.
    virtual void wait_key() = 0;
    // Drops every key typed so far, decoded or not, and shows the model: a
    // question just drawn is answered only by keys typed once it is seen.
    virtual void discard_typed_ahead() = 0;
    // Drops keys until none has come for BURST_QUIET_MS: the rest of a burst
    // that overran a field that ended by itself.
    virtual void discard_burst() = 0;

    virtual void bell() = 0;

    // Whether it shows characters beyond the screen set as themselves (a
    // UTF-8 terminal): only then do texts carry them (screen_chars.h).
    virtual bool shows_unicode() const { return false; }
};

// The back end in use. Until one is installed, a quiet null back end with no
// keys stands in.
Backend& backend();
// Installs a back end (not owned); nullptr puts back the null one.
void set_backend(Backend* backend);

// Keys read so far (each one the program took, waited for or typed ahead):
// what was looked at before a key may have changed while the user answered.
std::uint64_t keys_read();
void count_key_read();
