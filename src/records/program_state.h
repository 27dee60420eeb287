#pragma once
// Program-wide values that the higher layers own and the end of the program
// must reach: what start-up found and puts back, and what a run leaves open.

#include <array>
#include <cstdint>
#include <string>

#include "platform/base/video_memory.h"
#include "platform/host/heap.h"

// Found at start-up, put back at the end.
extern int startup_border;
extern int startup_drive;              // 0 = A
extern std::string startup_directory;  // "C:\DIR", drive letter, colon, backslash

// The whole screen as the file-services dialogs saved it.
extern std::array<std::uint8_t, PAGE_CELLS * 2> saved_screen;

// The run controller's copy of the guard area; its first byte is non-zero once
// it has been taken.
extern std::array<unsigned char, GUARD_AREA_BYTES> guard_copy;

// The start-up facts, the saved screen and the guard copy as before start.
void program_state_reset();
