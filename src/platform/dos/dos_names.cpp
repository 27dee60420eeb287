#include "platform/dos/dos_names.h"

#include <cstdint>

#include "platform/base/cp437.h"

namespace {

constexpr char UNSHOWABLE = '?';

// The code point of a well-formed UTF-8 sequence at `at`, and its length;
// length 0 when the bytes there are not one.
char32_t decode_utf8(std::string_view text, std::size_t at, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    length = 0;
    std::size_t count = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        length = 1;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        count = 2;
        code = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (at + count > text.size()) return 0;
    for (std::size_t i = 1; i < count; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not characters.
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    length = count;
    return code;
}

}  // namespace

std::string host_name_to_display(std::string_view host) {
    std::string shown;
    shown.reserve(host.size());
    std::size_t at = 0;
    while (at < host.size()) {
        std::size_t length = 0;
        const char32_t code = decode_utf8(host, at, length);
        if (length == 0) {
            shown += UNSHOWABLE;
            ++at;
            continue;
        }
        at += length;
        // A control character in a name is a byte, not the glyph the screen
        // would show for that code.
        const int character = (code < 0x20 || code == 0x7F) ? -1 : unicode_to_cp437(code);
        shown += character < 0 ? UNSHOWABLE : static_cast<char>(character);
    }
    return shown;
}

std::string host_name_from_display(std::string_view display) {
    std::string host;
    host.reserve(display.size());
    for (const char c : display) {
        const auto character = static_cast<std::uint8_t>(c);
        if (character < 0x80) {
            host += c;
        } else {
            append_utf8(host, cp437_to_unicode(character));
        }
    }
    return host;
}

std::string typed_name_to_display(std::string_view host) {
    std::string shown;
    shown.reserve(host.size());
    std::size_t from = 0;
    for (std::size_t at = 0; at <= host.size(); ++at) {
        const bool end = at == host.size();
        const auto byte = end ? 0 : static_cast<std::uint8_t>(host[at]);
        if (!end && byte >= 0x20 && byte != 0x7F) continue;
        shown += host_name_to_display(host.substr(from, at - from));
        if (!end) shown += static_cast<char>(byte);
        from = at + 1;
    }
    return shown;
}
