#pragma once
// Direct copies between memory and the video model, and recolouring.

#include <cstddef>
#include <cstdint>

#include "screen/screen_buffer.h"

// Count cells at a byte offset of video memory; bytes outside it are skipped
// (get_cells gives blanks for them). The cells alone: put_cells clears what
// the plane held there.
void put_cells(int count, int offset, const std::uint8_t* source);
void get_cells(int count, int offset, std::uint8_t* destination);

// The rectangle of the active page to and from a buffer of
// screen_buffer_bytes(); -1 in video modes 4-6.
int save_region(int top, int left, int bottom, int right, ScreenBuffer buffer);
int restore_region(int top, int left, int bottom, int right, const std::uint8_t* buffer);

// A buffer's cells copied to another (they may overlap), with the characters
// beyond the screen set that were saved with them.
void copy_saved_cells(ScreenBuffer to, const std::uint8_t* from, std::size_t bytes);

// The whole 80 x 25 screen to and from a buffer of PAGE_CELLS * 2 bytes.
int save_whole_screen(ScreenBuffer buffer);
int restore_whole_screen(const std::uint8_t* buffer);

// Sets the colours of every cell, keeping the characters. -1 when left or top
// is off the screen or the size is not 1-25 rows by 1-80 columns.
int recolour_rect(int top, int left, int bottom, int right, int foreground, int background);
