#pragma once
// The program's own allocator for windows, boxes, lists and their screen
// buffers: guard bytes around every block, a heap check that walks them, and a
// way for tests to make the n-th allocation fail.

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

// Null when the allocation fails (or was told to fail).
void* heap_alloc(std::size_t bytes);
// A null pointer is ignored.
void heap_free(void* block);

// 0 when every block's guard bytes are intact, -1 when the heap is damaged.
int heap_check();

// The n-th allocation from now fails (1 = the next one); 0 fails none.
void heap_fail_allocation(int n);
// Allocations asked for since the last heap_reset(), failed ones included.
long heap_allocations_made();
// Blocks allocated and not yet freed.
std::size_t heap_blocks_in_use();
// Forgets recorded damage and planned failures: a test that damaged the heap
// on purpose leaves a sound one behind.
void heap_reset_checks();
// Frees every block and forgets damage and planned failures: a fresh heap for
// each test, whatever the one before left open when its run stopped.
void heap_reset();

// A fixed 46-byte text at the start of the program's data that nothing ever
// writes: a changed byte means a stray write.
inline constexpr int GUARD_AREA_BYTES = 46;
unsigned char* guard_area();
// The text the guard area holds when intact.
const unsigned char* guard_area_original();

// A block of this heap owned by a scope: freed however the scope is left (the
// program ending from inside a widget included).
struct HeapFree {
    void operator()(void* block) const { heap_free(block); }
};
template <typename T>
using HeapBlock = std::unique_ptr<T, HeapFree>;

// Records allocated on this heap: null on failure, constructed otherwise.
template <typename T, typename... Args>
T* heap_new(Args&&... args) {
    void* block = heap_alloc(sizeof(T));
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}
template <typename T>
void heap_delete(T* record) {
    if (!record) return;
    record->~T();
    heap_free(record);
}
