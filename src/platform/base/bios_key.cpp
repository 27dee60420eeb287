#include "platform/base/bios_key.h"

#include <string_view>

#include "platform/base/ascii.h"

namespace {

// The PC keyboard's letter rows and the scan code of each row's first key.
struct LetterRow {
    std::string_view letters;
    std::uint8_t first_scan;
};
constexpr LetterRow LETTER_ROWS[] = {
    {"qwertyuiop", 16},
    {"asdfghjkl", 30},
    {"zxcvbnm", 44},
};

}  // namespace

std::uint8_t letter_scan_code(char letter) {
    letter = ascii_lower(letter);
    for (const LetterRow& row : LETTER_ROWS) {
        const std::size_t at = row.letters.find(letter);
        if (at != std::string_view::npos) return static_cast<std::uint8_t>(row.first_scan + at);
    }
    return 0;
}
