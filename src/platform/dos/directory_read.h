#pragma once
// How one read of a directory is laid out, for the finds that serve it and
// for the read-ahead that makes it on another thread.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_entry.h"
#include "platform/dos/planned_find.h"

inline constexpr std::size_t PAGE_BLOCK_BYTES = 128 * 1024;

// Large blocks straight from the system: a freed read's pages go back at
// once, instead of staying in the heap beside the next read's.
template <typename T>
struct PageAllocator {
    using value_type = T;
    PageAllocator() = default;
    template <typename U>
    PageAllocator(const PageAllocator<U>&) {}
    T* allocate(std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < PAGE_BLOCK_BYTES) return static_cast<T*>(::operator new(bytes));
        void* block =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < PAGE_BLOCK_BYTES) {
            ::operator delete(block);
        } else {
            ::munmap(block, bytes);
        }
    }
    friend bool operator==(const PageAllocator&, const PageAllocator&) { return true; }
};

// Every name in one buffer, each after its type byte and before a NUL, and
// one small fixed-size record per entry (its facts filled in when it is
// looked up), so that a large directory costs little more than its names.
struct SnapshotItem {
    std::uint64_t size = 0;
    std::uint64_t allocated = UINT64_MAX;
    EntryIdentity identity;
    std::uint32_t name_at = 0;  // where the name begins in the read's names
    std::uint16_t name_length = 0;
    std::int16_t status = -1;  // -1: not looked up yet; 0, or the errno of the look
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    unsigned char type = 0;  // as the listing told it (DT_DIR, DT_UNKNOWN, ...)
    std::uint8_t attribute = 0;
    bool is_link = false;
};

struct DirectoryRead {
    // The places each planned find picks before any look-up, chosen where
    // the read was made (by the names and kinds alone, as the find would).
    struct Chosen {
        PlannedFind find;
        std::vector<std::uint32_t> places;
    };
    std::vector<Chosen> chosen;
    std::vector<char, PageAllocator<char>> names;
    // In name order ignoring ASCII case.
    std::vector<SnapshotItem, PageAllocator<SnapshotItem>> items;
    std::string_view name_of(const SnapshotItem& item) const {
        return {names.data() + item.name_at, item.name_length};
    }
    // What the read holds of memory.
    std::size_t bytes() const { return names.capacity() + items.capacity() * sizeof(SnapshotItem); }
};

// Every entry but "." and "..", in name order, read through a descriptor
// of the directory; with hide_kinds, as a listing that tells no kind. 0 or
// the errno of the failure. Touches nothing but the read, so any thread may.
int read_listing(int directory_fd, bool hide_kinds, DirectoryRead& read);
// What the finds will pick of the read, kept in it; as pure as read_listing.
void read_choose(DirectoryRead& read, const std::vector<PlannedFind>& finds);
