// Host names and screen text on any bytes: what the screen shows is one CP437
// character per host character, and a name whose every character can be
// typed comes back byte for byte from what was shown.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/dos/dos_names.h"

namespace {

// The code points CP437 shows under another one's code (Greek beta as the
// sharp s, Greek mu as the micro sign, ...): shown, they come back as that
// other one.
constexpr const char* ALIASES_UTF8[] = {"\u03B2", "\u03BC", "\u2126", "\u2211", "\u2205", "\u2208"};

bool holds_alias(std::string_view bytes) {
    for (const char* alias : ALIASES_UTF8) {
        if (bytes.find(alias) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string shown = host_name_to_display(bytes);
    FUZZ_CHECK(shown.size() <= bytes.size(), "more screen characters than host bytes");
    FUZZ_CHECK(host_name_to_display(bytes) == shown, "two conversions of one name differ");
    // CP437 shows glyphs such as the smiley at control codes; typing never
    // gives those codes, so only the other names need to come back.
    bool typeable = shown.find('?') == std::string::npos;
    for (const char c : shown) {
        const auto code = static_cast<std::uint8_t>(c);
        if (code < 0x20 || code == 0x7F) typeable = false;
    }
    if (typeable) {
        const std::string back = host_name_from_display(shown);
        FUZZ_CHECK(host_name_to_display(back) == shown, "a shown name changed on its way back");
        FUZZ_CHECK(back == bytes || holds_alias(bytes), "a showable name lost its bytes");
    }

    // As screen text: every character but the control codes (which a name
    // never holds) survives the trip to the host and back.
    std::string display(bytes);
    for (char& c : display) {
        const auto code = static_cast<std::uint8_t>(c);
        if (code < 0x20 || code == 0x7F) c = '_';
    }
    const std::string host = host_name_from_display(display);
    FUZZ_CHECK(host_name_to_display(host) == display, "typed text changed on its way back");
    FUZZ_CHECK(host_name_from_display(display) == host, "two conversions of one text differ");
    return 0;
}
