// Host names and screen text on any bytes: what the screen shows is one CP437
// character per host character, and a name whose every character can be
// typed comes back byte for byte from what was shown.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/base/backend.h"
#include "platform/base/screen_chars.h"
#include "platform/dos/dos_names.h"
#include "platform/terminal/virtual_backend.h"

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

    // In a UTF-8 terminal: one screen character per host character still,
    // each in one or two cells, and a name with nothing hidden comes back.
    VirtualBackend utf8;
    utf8.set_shows_unicode(true);
    set_backend(&utf8);
    const std::string wide = host_name_to_display(bytes);
    FUZZ_CHECK(screen_characters(wide) == host_name_characters(bytes),
               "the screen text holds another number of characters than the name");
    for (std::size_t at = 0; at < wide.size();) {
        const ScreenUnit unit = screen_unit(wide, at);
        FUZZ_CHECK(unit.columns == 1 || unit.columns == 2, "a character takes no cell or three");
        FUZZ_CHECK(unit.bytes > 0, "a unit of no bytes");
        at += unit.bytes;
    }
    // As in CP437: what shows as a control code's glyph, or as the house
    // glyph whose code the units' mark shares, is typed as another code.
    bool typeable_wide = wide.find('?') == std::string::npos && !holds_alias(bytes) &&
                         bytes.find("\u2302") == std::string_view::npos;
    for (const char c : wide)
        typeable_wide = typeable_wide && static_cast<std::uint8_t>(c) >= 0x20;
    if (typeable_wide) {
        FUZZ_CHECK(host_name_from_display(wide) == bytes, "a shown name lost its bytes");
    }
    set_backend(nullptr);
    return 0;
}
