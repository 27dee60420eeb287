#pragma once
// Small helpers the other layers share.

#include <cstddef>

// The word at segment:offset of the emulated PC: text video memory, the BIOS
// data area's video and clock fields; 0 elsewhere.
int peek_word(int offset, int segment);

// 0 for a valid date, -1 otherwise; a year below 100 is 1900 + year.
int validate_date(int year, int month, int day);

// Moves text count places right and fills them with the character; returns
// count. -1 for a negative count or when the result would not fit capacity
// bytes (terminating zero included); the text is then unchanged.
int pad_left(int count, char character, char* text, std::size_t capacity);
