#pragma once
// The keyboard poll and the speaker.

// 1 when a keystroke is waiting (it stays waiting), else 0. Never blocks.
int key_waiting();
// Blocks, using no CPU, until key_waiting() would give 1.
void key_wait();

// The terminal has one sound: a non-zero frequency rings the bell once, and
// nothing waits for the duration.
void sound_tone(int frequency, int ticks);
void beep();
void short_beep();
