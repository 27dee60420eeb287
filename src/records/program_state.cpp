#include "records/program_state.h"

int startup_border = 0;
int startup_drive = 0;
std::string startup_directory;
std::array<std::uint8_t, PAGE_CELLS * 2> saved_screen{};
std::array<unsigned char, GUARD_AREA_BYTES> guard_copy{};
