/*
 * Checks a heap that counts its blocks, surrounds them with guard bytes and can be told to fail an
 * allocation. The tests share that process-wide state, so the fixture resets it around them, and a
 * test that damages a guard byte puts it back before going on. heap_check() is the common probe: 0
 * for an intact heap, -1 once damage or a second free has been noticed.
 */
#include "platform/host/heap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The double-free test ends with heap_check() at -1; without a reset that result could reach the
// next test, which expects 0.
class HeapTest : public ::testing::Test {
  protected:
    void SetUp() override { heap_reset_checks(); }
    void TearDown() override { heap_reset_checks(); }
};

TEST_F(HeapTest, blocks_are_usable_and_counted) {
    // Counts are compared with this starting value, because other code in the process may already
    // hold blocks.
    const std::size_t before = heap_blocks_in_use();
    auto* a = static_cast<char*>(heap_alloc(100));
    auto* b = static_cast<char*>(heap_alloc(1));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::memset(a, 'a', 100);
    *b = 'b';
    EXPECT_EQ(heap_blocks_in_use(), before + 2);
    EXPECT_EQ(heap_check(), 0);
    heap_free(a);
    heap_free(b);
    heap_free(nullptr);
    EXPECT_EQ(heap_blocks_in_use(), before);
    EXPECT_EQ(heap_check(), 0);
}

TEST_F(HeapTest, writing_past_a_block_damages_the_heap) {
    auto* block = static_cast<unsigned char*>(heap_alloc(10));
    ASSERT_NE(block, nullptr);
    // The guard byte's value is kept so it can be put back; the block must be whole again for the
    // later checks to give 0.
    const unsigned char saved = block[10];
    block[10] = 0;  // one byte past the end: a guard byte
    EXPECT_EQ(heap_check(), -1);
    block[10] = saved;
    EXPECT_EQ(heap_check(), 0);
    block[-1] ^= 0xFF;  // one byte before the start
    EXPECT_EQ(heap_check(), -1);
    block[-1] ^= 0xFF;
    heap_free(block);
    EXPECT_EQ(heap_check(), 0);
}

TEST_F(HeapTest, freeing_a_block_twice_is_reported_not_repeated) {
    void* block = heap_alloc(8);
    heap_free(block);
    EXPECT_EQ(heap_check(), 0);
    heap_free(block);
    EXPECT_EQ(heap_check(), -1);
}

TEST_F(HeapTest, the_nth_allocation_fails_on_demand) {
    heap_fail_allocation(3);
    void* first = heap_alloc(4);
    void* second = heap_alloc(4);
    void* third = heap_alloc(4);
    void* fourth = heap_alloc(4);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr);
    EXPECT_NE(fourth, nullptr) << "only the n-th fails";
    heap_free(first);
    heap_free(second);
    heap_free(fourth);
}

TEST_F(HeapTest, heap_new_constructs_and_returns_null_on_failure) {
    struct Record {
        int a = 7;
        long b = 9;
    };
    Record* record = heap_new<Record>();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->a, 7);
    // Like malloc, the block must suit the strictest standard alignment, whatever guard bytes lie
    // before it.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record) % alignof(std::max_align_t), 0u);
    heap_delete(record);
    heap_fail_allocation(1);
    EXPECT_EQ(heap_new<Record>(), nullptr);
}

TEST_F(HeapTest, guard_area_holds_its_fixed_text_until_written) {
    EXPECT_EQ(std::memcmp(guard_area(), guard_area_original(), GUARD_AREA_BYTES), 0);
    guard_area()[5] ^= 1;
    EXPECT_NE(std::memcmp(guard_area(), guard_area_original(), GUARD_AREA_BYTES), 0);
    guard_area()[5] ^= 1;
    EXPECT_NE(guard_area(), guard_area_original()) << "the copy is apart from the area";
}

}  // namespace
