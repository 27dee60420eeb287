/*
 * Copies a stretch of video memory to a file, or a file back into it, block by block through one
 * 1024-byte heap buffer. The layout table gives the start offset and the number of blocks. Once
 * the file is open, each failure leaves through give_up, which releases both buffer and handle; a
 * full run frees the buffer and returns the result of the close.
 */
#include "screen/screen_image.h"

#include <cstdint>
#include <cstring>

#include "platform/dos/dos_file.h"
#include "platform/host/heap.h"
#include "screen/video_copy.h"

namespace {

constexpr int BLOCK_BYTES = 1024;
constexpr int BLOCK_CELLS = BLOCK_BYTES / 2;
constexpr int ARCHIVE_ATTRIBUTE = 0x20;
constexpr int PAGE_IGNORED = -1;
constexpr int BAD_LAYOUT = -2;
constexpr int NO_BUFFER = -1;
constexpr int SHORT_BLOCK = -3;

struct ScreenImageLayout {
    int last_page;  // PAGE_IGNORED: any page, the image starts at 0
    int page_bytes;
    int blocks;
};
// The position in this table is the layout number callers pass, so the order must stay. Layout 2
// with page 3 starts at 3 * 4096 = 12288 and covers 4 blocks, 4096 bytes.
constexpr ScreenImageLayout LAYOUTS[] = {
    {PAGE_IGNORED, 0, 4}, {7, 2048, 2}, {3, 4096, 4}, {PAGE_IGNORED, 0, 16}, {8, 7168, 7},
};
constexpr int LAYOUT_COUNT = static_cast<int>(sizeof LAYOUTS / sizeof LAYOUTS[0]);

const ScreenImageLayout* layout_of(int layout, int page) {
    if (layout < 0 || layout >= LAYOUT_COUNT) return nullptr;
    const ScreenImageLayout& chosen = LAYOUTS[layout];
    // The page is checked only where the layout has pages; the others take any number.
    if (chosen.last_page != PAGE_IGNORED && (page < 0 || page > chosen.last_page)) return nullptr;
    return &chosen;
}

int start_of(const ScreenImageLayout& layout, int page) {
    return layout.last_page == PAGE_IGNORED ? 0 : page * layout.page_bytes;
}

// Ends early: the handle is closed all the same, or every failed image would
// keep a file open for the rest of the run.
int give_up(int handle, std::uint8_t* buffer, int result) {
    heap_free(buffer);
    // The result of this close is dropped, so the caller gets the error that ended the run.
    dos_close(handle);
    return result;
}

}  // namespace

int save_screen_image(const std::string& path, int layout, int page) {
    const ScreenImageLayout* chosen = layout_of(layout, page);
    // Checked before the file is created, so a bad layout leaves the disk untouched.
    if (!chosen) return BAD_LAYOUT;
    int handle = 0;
    const int created = dos_create(path, ARCHIVE_ATTRIBUTE, handle);
    if (created != 0) return created;
    auto* buffer = static_cast<std::uint8_t*>(heap_alloc(BLOCK_BYTES));
    if (!buffer) return give_up(handle, nullptr, NO_BUFFER);
    const int start = start_of(*chosen, page);
    for (int block = 0; block < chosen->blocks; ++block) {
        get_cells(BLOCK_CELLS, start + block * BLOCK_BYTES, buffer);
        std::size_t written = 0;
        const int error = dos_write(handle, buffer, BLOCK_BYTES, written);
        if (error != 0) return give_up(handle, buffer, error);
        // DOS reports a full disk as a successful write of fewer bytes, so the count needs its own
        // test.
        if (written < BLOCK_BYTES) return give_up(handle, buffer, SHORT_BLOCK);
    }
    heap_free(buffer);
    return dos_close(handle);
}

int load_screen_image(const std::string& path, int layout, int page) {
    const ScreenImageLayout* chosen = layout_of(layout, page);
    if (!chosen) return BAD_LAYOUT;
    int handle = 0;
    const int opened = dos_open(path, ACCESS_READ, handle);
    if (opened != 0) return opened;
    auto* buffer = static_cast<std::uint8_t*>(heap_alloc(BLOCK_BYTES));
    if (!buffer) return give_up(handle, nullptr, NO_BUFFER);
    // If the very first block is short, its missing part shows as zeros and not as leftover heap
    // contents.
    std::memset(buffer, 0, BLOCK_BYTES);
    const int start = start_of(*chosen, page);
    for (int block = 0; block < chosen->blocks; ++block) {
        std::size_t read = 0;
        const int error = dos_read(handle, buffer, BLOCK_BYTES, read);
        // Put on the screen before the checks, so a partial block still appears. A 2500-byte file
        // in layout 2 fills two blocks, then reads 452 bytes; the other 572 are still those of the
        // second block, and the result is -3.
        put_cells(BLOCK_CELLS, start + block * BLOCK_BYTES, buffer);
        if (error != 0) return give_up(handle, buffer, error);
        if (read < BLOCK_BYTES) return give_up(handle, buffer, SHORT_BLOCK);
    }
    heap_free(buffer);
    return dos_close(handle);
}
