// The test back end's keyboard: an ESC is taken from among the keys typed,
// the others left in order, as the terminal's is.

#include "platform/terminal/virtual_backend.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr BiosKey ESC{27, 1};

TEST(VirtualBackend, an_escape_is_taken_from_among_the_keys_the_rest_kept_in_order) {
    VirtualBackend keys;
    EXPECT_FALSE(keys.take_escape()) << "nothing typed";
    keys.push_keys({character_key('n'), extended_key(SCAN_UP), ESC, character_key('y'), ESC});
    EXPECT_TRUE(keys.take_escape());
    const std::vector<BiosKey> left = {character_key('n'), extended_key(SCAN_UP),
                                       character_key('y'), ESC};
    for (const BiosKey& key : left) {
        ASSERT_TRUE(keys.key_waiting());
        EXPECT_EQ(keys.take_key(), key);
    }
    EXPECT_FALSE(keys.take_escape());
    // Read as ESC whatever its scan code, typed ahead or not.
    keys.push_keys({character_key('a'), character_key(27)}, true);
    EXPECT_TRUE(keys.take_escape());
    EXPECT_EQ(keys.keys_left(), 1u);
}

}  // namespace
