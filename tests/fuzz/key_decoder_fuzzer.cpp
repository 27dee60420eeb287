// The key decoder on any bytes: the first byte chooses UTF-8 or Latin-1 and
// whether a terminal's own keys were learned, the rest arrive as typed.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/terminal/key_decoder.h"

namespace {

constexpr int ESCAPE_DELAY_MS = 50;
constexpr std::int64_t LONG_AFTER_MS = 1'000'000;

// Keys as an rxvt-like entry names them, some unlike the built-in table's.
const char* learned_lookup(const char* capability) {
    static constexpr struct {
        const char* name;
        const char* bytes;
    } KEYS[] = {{"kcuu1", "\033[A"},  {"khome", "\033[7~"}, {"kend", "\033[8~"},
                {"kcbt", "\033[Z"},   {"kf1", "\033[11~"},  {"kf12", "\033[24~"},
                {"kich1", "\033[2~"}, {"kdch1", "\033[3~"}};
    for (const auto& key : KEYS) {
        if (std::strcmp(key.name, capability) == 0) return key.bytes;
    }
    return nullptr;
}

KeyDecoder make_decoder(std::uint8_t flags) {
    KeyDecoder decoder(ESCAPE_DELAY_MS, (flags & 1) != 0);
    if (flags & 2) decoder.learn_terminal_keys(learned_lookup);
    return decoder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    KeyDecoder whole = make_decoder(flags);
    std::vector<BiosKey> whole_keys;
    whole.feed(bytes, 0, whole_keys);
    const int wait = whole.timeout_ms(0);
    FUZZ_CHECK(whole.pending() ? wait >= 0 && wait <= ESCAPE_DELAY_MS : wait == -1,
               "the wait does not match what is pending");
    whole.expire(LONG_AFTER_MS, whole_keys);
    FUZZ_CHECK(!whole.pending() && whole.timeout_ms(LONG_AFTER_MS) == -1,
               "bytes still pending after their wait is over");
    const int whole_refused = whole.take_refused();
    FUZZ_CHECK(whole_refused >= 0 && whole.take_refused() == 0, "refusals not counted once");
    FUZZ_CHECK(whole_keys.size() <= bytes.size(), "more keys than bytes");

    // Bytes that arrive together in one read or one at a time in the same
    // millisecond are the same typing.
    KeyDecoder split = make_decoder(flags);
    std::vector<BiosKey> split_keys;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        split.feed(bytes.substr(i, 1), 0, split_keys);
    split.expire(LONG_AFTER_MS, split_keys);
    FUZZ_CHECK(split_keys == whole_keys, "one read and byte by byte give different keys");
    FUZZ_CHECK(split.take_refused() == whole_refused, "one read and byte by byte refuse apart");

    // The wait running out in the middle of the typing leaves a decoder that
    // still settles everything.
    KeyDecoder slow = make_decoder(flags);
    std::vector<BiosKey> slow_keys;
    std::int64_t now = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        slow.feed(bytes.substr(i, 1), now, slow_keys);
        now += (static_cast<std::uint8_t>(bytes[i]) % 3) * ESCAPE_DELAY_MS;
        slow.expire(now, slow_keys);
    }
    slow.expire(now + LONG_AFTER_MS, slow_keys);
    FUZZ_CHECK(!slow.pending(), "bytes still pending after a slow typing");
    FUZZ_CHECK(slow_keys.size() <= bytes.size(), "more keys than bytes when typed slowly");
    return 0;
}
