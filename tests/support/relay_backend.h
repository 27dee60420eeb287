#pragma once
// A back end that hands every call on to the test's keyboard: a wrapper that
// watches the program (its draws, its key reads) overrides only that.

#include "platform/base/backend.h"

class RelayBackend : public Backend {
  public:
    explicit RelayBackend(Backend& keys) : keys_(keys) {}
    void changed() override { keys_.changed(); }
    void flush() override { keys_.flush(); }
    bool key_waiting() override { return keys_.key_waiting(); }
    BiosKey take_key() override { return keys_.take_key(); }
    bool take_escape() override { return keys_.take_escape(); }
    void wait_key() override { keys_.wait_key(); }
    void discard_typed_ahead() override { keys_.discard_typed_ahead(); }
    void discard_burst() override { keys_.discard_burst(); }
    void bell() override { keys_.bell(); }
    bool shows_unicode() const override { return keys_.shows_unicode(); }

  protected:
    Backend& keys_;
};
