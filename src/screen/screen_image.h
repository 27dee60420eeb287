#pragma once
// A whole video page written to a file or read back: a raw copy of video
// memory in 1024-byte blocks, with no header.

#include <string>

// Layouts 0-4 (2 is the 80-column text page, pages 0-3). Results: 0, -2 for a
// bad layout or page, -1 when no block buffer can be had, -3 when fewer than
// 1024 bytes of a block are written or read, or the DOS error code of the
// failing create, open, write, read or close.
int save_screen_image(const std::string& path, int layout, int page);
// A short file still puts its last block on the screen: what was read,
// followed by the rest of the previous block or zeros.
int load_screen_image(const std::string& path, int layout, int page);
