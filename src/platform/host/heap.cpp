/*
 * Wraps malloc so that each block lies between two runs of guard bytes and has its header entered
 * in a set of live blocks. Allocation fills the guards; freeing looks the header up in the set,
 * then checks them; heap_check sweeps the blocks still live. The damaged flag keeps what a free
 * found, since that block is gone afterwards. A separate fixed text reveals stray writes outside
 * the blocks. Nothing here locks, so calls from several threads must not overlap.
 */
#include "platform/host/heap.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "platform/base/module_state.h"

namespace {

constexpr std::size_t GUARD_BYTES = 16;
constexpr unsigned char GUARD_FILL = 0xFD;
constexpr std::size_t ALIGNMENT = alignof(std::max_align_t);

struct BlockHeader {
    std::size_t size;
};

// The header is padded so the caller's block keeps malloc's alignment; the
// front guard bytes end where the caller's block begins.
constexpr std::size_t HEADER_BYTES =
    (sizeof(BlockHeader) + GUARD_BYTES + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;

struct HeapState {
    std::unordered_set<BlockHeader*> live;
    // Allocations left until the one that fails; 0 means none is planned.
    int fail_countdown = 0;
    long allocations = 0;
    bool damaged = false;  // a free of something that was never allocated here
};

// Built on first use: an allocation may come while the program's files are
// still being initialised.
HeapState& heap() {
    static HeapState state;
    return state;
}

// Freed and failed allocations still show in the count, so an empty heap that has been used is not
// fresh.
bool heap_fresh() {
    const HeapState& state = heap();
    return state.live.empty() && state.fail_countdown == 0 && state.allocations == 0 &&
           !state.damaged;
}
ModuleRecords records("platform/host/heap", "records heap()::state", heap_reset, heap_fresh);

unsigned char* user_block(BlockHeader* header) {
    return reinterpret_cast<unsigned char*>(header) + HEADER_BYTES;
}

unsigned char* front_guard(BlockHeader* header) {
    return user_block(header) - GUARD_BYTES;
}

// Follows the requested bytes without rounding, so a write even one byte past them lands in the
// guard. Needs header->size set.
unsigned char* back_guard(BlockHeader* header) {
    return user_block(header) + header->size;
}

bool guards_intact(BlockHeader* header) {
    for (std::size_t i = 0; i < GUARD_BYTES; ++i) {
        if (front_guard(header)[i] != GUARD_FILL || back_guard(header)[i] != GUARD_FILL) {
            return false;
        }
    }
    return true;
}

constexpr char GUARD_TEXT[] = "DISKWRANGLER data guard - no code writes here.";
// The extra 1 is the literal's terminating NUL, which the guard area does not hold.
static_assert(sizeof(GUARD_TEXT) == GUARD_AREA_BYTES + 1);

constexpr std::array<unsigned char, GUARD_AREA_BYTES> guard_text_bytes() {
    std::array<unsigned char, GUARD_AREA_BYTES> bytes{};
    for (int i = 0; i < GUARD_AREA_BYTES; ++i)
        bytes[i] = static_cast<unsigned char>(GUARD_TEXT[i]);
    return bytes;
}

std::array<unsigned char, GUARD_AREA_BYTES> guard_bytes = guard_text_bytes();
ModuleRecords guard_records(
    "platform/host/heap", "guard_records guard_bytes", [] { guard_bytes = guard_text_bytes(); },
    [] { return guard_bytes == guard_text_bytes(); }, [] { guard_bytes[0] ^= 1; });

}  // namespace

void* heap_alloc(std::size_t bytes) {
    HeapState& state = heap();
    ++state.allocations;
    // With a countdown of 2, the first call lowers it to 1 and goes on, the second reaches 0 and
    // returns null, and later calls are unaffected.
    if (state.fail_countdown > 0 && --state.fail_countdown == 0) return nullptr;
    // Keeps the sum passed to malloc from wrapping round to a small size.
    if (bytes > SIZE_MAX - HEADER_BYTES - GUARD_BYTES) return nullptr;
    void* raw = std::malloc(HEADER_BYTES + bytes + GUARD_BYTES);
    if (!raw) return nullptr;
    auto* header = static_cast<BlockHeader*>(raw);
    header->size = bytes;
    std::memset(front_guard(header), GUARD_FILL, GUARD_BYTES);
    std::memset(back_guard(header), GUARD_FILL, GUARD_BYTES);
    state.live.insert(header);
    return user_block(header);
}

void heap_free(void* block) {
    if (!block) return;
    HeapState& state = heap();
    auto* header =
        reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) - HEADER_BYTES);
    // The lookup compares addresses only, so a foreign or already freed header is never read.
    if (state.live.erase(header) == 0) {
        // Not ours, or freed twice: touching it could only do more harm.
        state.damaged = true;
        return;
    }
    // A block with broken guards is still released; only the flag remembers it.
    if (!guards_intact(header)) state.damaged = true;
    std::free(header);
}

int heap_check() {
    HeapState& state = heap();
    if (state.damaged) return -1;
    for (BlockHeader* header : state.live) {
        if (!guards_intact(header)) return -1;
    }
    return 0;
}

void heap_fail_allocation(int n) {
    heap().fail_countdown = n > 0 ? n : 0;
}

long heap_allocations_made() {
    return heap().allocations;
}

std::size_t heap_blocks_in_use() {
    return heap().live.size();
}

// Runs no destructors and checks no guards. Pointers handed out earlier are invalid afterwards.
void heap_reset() {
    HeapState& state = heap();
    for (BlockHeader* header : state.live)
        std::free(header);
    state.live.clear();
    state.allocations = 0;
    heap_reset_checks();
}

void heap_reset_checks() {
    heap().damaged = false;
    heap().fail_countdown = 0;
}

unsigned char* guard_area() {
    return guard_bytes.data();
}

const unsigned char* guard_area_original() {
    return reinterpret_cast<const unsigned char*>(GUARD_TEXT);
}
