/*
 * Passes keyboard polls, waits and discards straight to the backend, and reduces tones to its
 * bell.
 */
#include "screen/keyboard_speaker.h"

#include "platform/base/backend.h"

namespace {

constexpr int BEEP_FREQUENCY = 500;
constexpr int BEEP_TICKS = 4;
constexpr int SHORT_BEEP_TICKS = 2;

}  // namespace

int key_waiting() {
    return backend().key_waiting() ? 1 : 0;
}

void key_wait() {
    backend().wait_key();
}

void typed_ahead_discard() {
    backend().discard_typed_ahead();
}

void key_burst_discard() {
    backend().discard_burst();
}

void sound_tone(int frequency, int /*ticks*/) {
    // The ticks are ignored, so beep and short_beep sound alike; frequency 0 is silent.
    if (frequency != 0) backend().bell();
}

void beep() {
    sound_tone(BEEP_FREQUENCY, BEEP_TICKS);
}

void short_beep() {
    sound_tone(BEEP_FREQUENCY, SHORT_BEEP_TICKS);
}
