#include "platform/dos/dos_names.h"

#include <cstdint>
#include <vector>

#include "platform/base/cp437.h"
#include "platform/base/screen_chars.h"

namespace {

constexpr char UNSHOWABLE = '?';

// One cell's worth of a name while it is converted: a screen byte, or a
// character beyond the set with the marks that joined it.
struct Pending {
    std::uint8_t character = UNSHOWABLE;
    char32_t codes[PLANE_CODES] = {};
    int count = 0;          // codes held; 0 for a plain screen byte
    bool joinable = false;  // a mark may join it
};

void emit(std::string& shown, const Pending& item) {
    if (item.count > 0) {
        append_screen_unit(shown, item.codes, item.count);
    } else if (item.character == static_cast<std::uint8_t>(SCREEN_MARK)) {
        // The house glyph shares its code with the mark.
        shown += SCREEN_MARK;
        shown += SCREEN_MARK;
    } else {
        shown += static_cast<char>(item.character);
    }
}

// Shown as itself: a character the set has is its cell, any other printable one
// a unit, a combining mark joins the character before it.
std::string unicode_display(std::string_view host) {
    std::string shown;
    shown.reserve(host.size() + 8);
    std::vector<Pending> items;
    items.reserve(host.size());
    std::size_t at = 0;
    while (at < host.size()) {
        std::size_t length = 0;
        const char32_t code = decode_utf8_at(host, at, length);
        if (length == 0) {
            items.push_back({});
            ++at;
            continue;
        }
        at += length;
        const int columns = unicode_columns(code);
        if (columns < 0) {
            items.push_back({});
            continue;
        }
        if (columns == 0) {
            Pending* last = items.empty() ? nullptr : &items.back();
            if (last == nullptr || !last->joinable || last->count >= PLANE_CODES) {
                items.push_back({});
                continue;
            }
            if (last->count == 0) {
                last->codes[0] = cp437_to_unicode(last->character);
                last->count = 1;
            }
            last->codes[last->count++] = code;
            continue;
        }
        Pending item;
        // A mark at the start of a name joins no separator before it.
        item.joinable = code != ' ' && code != '\\';
        // Controls are gone by now: a code below 32 is a glyph the set has there.
        const int own = unicode_to_cp437(code);
        if (own >= 0) {
            item.character = static_cast<std::uint8_t>(own);
        } else {
            item.codes[0] = code;
            item.count = 1;
        }
        items.push_back(item);
    }
    for (const Pending& item : items)
        emit(shown, item);
    return shown;
}

}  // namespace

std::string host_name_to_display(std::string_view host) {
    if (screen_shows_unicode()) return unicode_display(host);
    std::string shown;
    shown.reserve(host.size());
    std::size_t at = 0;
    while (at < host.size()) {
        std::size_t length = 0;
        const char32_t code = decode_utf8_at(host, at, length);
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

int host_name_characters(std::string_view host) {
    int count = 0;
    std::size_t at = 0;
    while (at < host.size()) {
        std::size_t length = 0;
        decode_utf8_at(host, at, length);
        at += length == 0 ? 1 : length;
        ++count;
    }
    return count;
}

std::string host_name_from_display(std::string_view display) {
    std::string host;
    host.reserve(display.size());
    for (std::size_t at = 0; at < display.size();) {
        const ScreenUnit unit = screen_unit(display, at);
        at += unit.bytes;
        if (!unit.plane.empty()) {
            for (const char32_t code : unit.plane.codes) {
                if (code != 0) append_utf8(host, code);
            }
        } else if (unit.character < 0x80) {
            host += static_cast<char>(unit.character);
        } else {
            append_utf8(host, cp437_to_unicode(unit.character));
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
        if (!end) {
            Pending glyph;
            glyph.character = byte;
            if (screen_shows_unicode()) {
                emit(shown, glyph);
            } else {
                shown += static_cast<char>(byte);
            }
        }
        from = at + 1;
    }
    return shown;
}
