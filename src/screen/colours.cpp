/*
 * Packs a foreground and a background number into one attribute byte, background in the high four
 * bits and foreground in the low four.
 */
#include "screen/colours.h"

#include "platform/base/video_memory.h"

std::uint8_t compose_attribute(int foreground, int background) {
    int attribute = background * 16;
    // Background 12 gives 0xC0 and is cut to 0x40, background 4. This comes before the foreground
    // test, which may set bit 7 again.
    if (!video().bright_backgrounds) attribute &= ~0x80;
    if (foreground > 15) {
        attribute |= 0x80;
        foreground -= 16;
    }
    return static_cast<std::uint8_t>(attribute + (foreground & 0x0F));
}

std::uint8_t scroll_attribute(int foreground, int background) {
    int attribute = background * 16;
    if (foreground >= 16) {
        attribute |= 0x80;
        foreground -= 16;
    }
    return static_cast<std::uint8_t>(attribute + (foreground & 0x0F));
}
