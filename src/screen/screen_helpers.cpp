/*
 * Answers word reads from an emulated PC's memory, checks calendar dates and pads strings in
 * place; the three jobs are independent. A word is built from two byte reads, and each byte comes
 * from video memory, from BIOS fields worked out on the spot, or is 0.
 */
#include "screen/screen_helpers.h"

#include <cstring>

#include "platform/base/calendar.h"
#include "platform/base/clock.h"
#include "platform/base/video_memory.h"

namespace {

constexpr int BIOS_DATA_SEGMENT = 0x0040;
constexpr int COLOUR_VIDEO_SEGMENT = 0xB800;
constexpr int MONO_VIDEO_SEGMENT = 0xB000;
constexpr int BIOS_VIDEO_MODE = 0x49;
constexpr int BIOS_COLUMNS = 0x4A;
constexpr int BIOS_ACTIVE_PAGE = 0x62;
constexpr int BIOS_CRT_PORT = 0x63;
constexpr int BIOS_TICKS = 0x6C;
constexpr int COLOUR_CRT_PORT = 0x3D4;
constexpr int MONO_CRT_PORT = 0x3B4;
constexpr double TICKS_PER_MS = 18.2065 / 1000.0;

int bios_data_byte(int offset) {
    const VideoState& state = video();
    const bool mono = state.video_mode == VIDEO_MODE_MONO;
    // After 60000 ms this is 1092 (0x444), so the low tick byte reads 0x44 and the next one 4.
    const int ticks = static_cast<int>(static_cast<double>(monotonic_ms()) * TICKS_PER_MS);
    switch (offset) {
        case BIOS_VIDEO_MODE:
            return state.video_mode;
        case BIOS_COLUMNS:
            return SCREEN_COLUMNS;
        case BIOS_ACTIVE_PAGE:
            return state.active_page;
        case BIOS_CRT_PORT:
            // Low byte first, as the PC stores words: 0x3D4 reads as 0xD4 here and 0x03 at the
            // next offset.
            return (mono ? MONO_CRT_PORT : COLOUR_CRT_PORT) & 0xFF;
        case BIOS_CRT_PORT + 1:
            return (mono ? MONO_CRT_PORT : COLOUR_CRT_PORT) >> 8;
        case BIOS_TICKS:
            return ticks & 0xFF;
        case BIOS_TICKS + 1:
            return (ticks >> 8) & 0xFF;
        default:
            return 0;
    }
}

int peek_byte(int offset, int segment) {
    const VideoState& state = video();
    // The video mode decides which segment holds the screen; the other one reads as 0.
    const int video_segment =
        state.video_mode == VIDEO_MODE_MONO ? MONO_VIDEO_SEGMENT : COLOUR_VIDEO_SEGMENT;
    if (segment == video_segment) {
        return offset >= 0 && offset < VIDEO_MEMORY_BYTES ? state.memory[offset] : 0;
    }
    if (segment == BIOS_DATA_SEGMENT) return bios_data_byte(offset);
    return 0;
}

}  // namespace

int peek_word(int offset, int segment) {
    const int word = peek_byte(offset, segment) | (peek_byte(offset + 1, segment) << 8);
    // Words from 0x8000 up come out negative: 0xFFFF gives -1.
    return static_cast<short>(word);
}

int validate_date(int year, int month, int day) {
    static constexpr int MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 0 || year > 9999) return -1;
    // Done before the leap-year test, so that 96 is measured as 1996. 100 stays the year 100.
    if (year < 100) year += 1900;
    if (month < 1 || month > 12) return -1;
    const int length = (month == 2 && calendar_leap_year(year)) ? 29 : MONTH_DAYS[month - 1];
    return day >= 1 && day <= length ? 0 : -1;
}

int pad_left(int count, char character, char* text, std::size_t capacity) {
    if (count < 0) return -1;
    const std::size_t length = std::strlen(text);
    // The extra 1 is the terminating zero: 3 characters padded by 2 need a capacity of 6.
    if (length + static_cast<std::size_t>(count) + 1 > capacity) return -1;
    // The old and new places overlap, hence memmove; length + 1 takes the terminating zero along.
    std::memmove(text + count, text, length + 1);
    std::memset(text, character, static_cast<std::size_t>(count));
    return count;
}
