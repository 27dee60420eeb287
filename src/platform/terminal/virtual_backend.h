#pragma once
// A back end with no terminal, for tests: the same video model, a scripted
// keyboard and a record of bells and frames. A scripted key counts as typed
// when the program waits for or polls a key, unless it is pushed as typed
// ahead: already in the buffer, so the discards drop it (those at the front of
// the script, the keys before the first one typed later).

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/base/backend.h"
#include "platform/base/video_memory.h"

// Thrown when the program waits for a key and the script is used up: the run
// stops there and the test reads the screen as it stands.
struct KeyScriptExhausted {};

using PageImage = std::array<std::uint8_t, PAGE_CELLS * 2>;

class VirtualBackend final : public Backend {
  public:
    void changed() override { ++changes_; }
    void flush() override;
    bool key_waiting() override { return !keys_.empty(); }
    BiosKey take_key() override;
    bool take_escape() override;
    void wait_key() override;
    void discard_typed_ahead() override;
    void discard_burst() override { drop_typed_ahead(); }
    void bell() override { ++bells_; }
    bool shows_unicode() const override { return unicode_; }
    // As a UTF-8 terminal: characters beyond the screen set show as themselves.
    void set_shows_unicode(bool on) { unicode_ = on; }

    void push_key(BiosKey key, bool typed_ahead = false) { keys_.push_back({key, typed_ahead}); }
    void push_keys(const std::vector<BiosKey>& keys, bool typed_ahead = false);
    std::size_t keys_left() const { return keys_.size(); }
    int keys_discarded() const { return discarded_; }

    int bells() const { return bells_; }
    int flushes() const { return flushes_; }
    int changes() const { return changes_; }
    int key_waits() const { return key_waits_; }

    // While on, every flush keeps a copy of page 0.
    void record_frames(bool on) { recording_ = on; }
    const std::vector<PageImage>& frames() const { return frames_; }
    void clear_frames() { frames_.clear(); }

  private:
    struct ScriptedKey {
        BiosKey key;
        bool typed_ahead;
    };
    void drop_typed_ahead();

    std::deque<ScriptedKey> keys_;
    int discarded_ = 0;
    int bells_ = 0;
    int flushes_ = 0;
    int changes_ = 0;
    int key_waits_ = 0;
    bool recording_ = false;
    bool unicode_ = false;
    std::vector<PageImage> frames_;
};
