#pragma once
// The keyboard poll and the speaker.

// 1 when a keystroke is waiting (it stays waiting), else 0. Never blocks.
int key_waiting();
// Blocks, using no CPU, until key_waiting() would give 1.
void key_wait();
// Before the first key of a question the user must see: shows the screen and
// drops every key typed before it.
void typed_ahead_discard();
// When a field has ended by itself: drops the rest of the burst that filled
// it, until no key has come for a moment.
void key_burst_discard();

// The terminal has one sound: a non-zero frequency rings the bell once, and
// nothing waits for the duration.
void sound_tone(int frequency, int ticks);
void beep();
void short_beep();
