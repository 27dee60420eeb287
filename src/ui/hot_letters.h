#pragma once
// Hot letters: the first letter of each item text, which picks the item when
// no two items share one.

#include "ui/key_input.h"

// Codes above 'Z' are lowered by 32, so lower-case letters match upper case.
int menu_hot_key(int code);
// The first non-space character (the last one when all are spaces), as a hot key.
int menu_hot_letter(const char* text);
// Hot letters count only when no two texts share one.
bool menu_hot_letters_unique(const int* letters, int count);
// The last text whose hot letter the key is, or -1.
int menu_hot_letter_find(const int* letters, int count, KeyCode key);
