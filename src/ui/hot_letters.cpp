/*
 * Brings item texts and typed keys to one kind of code, so that picking an item is a comparison of
 * numbers.
 */
#include "ui/hot_letters.h"

#include <cstring>

namespace {

constexpr int HOT_KEY_FOLD_ABOVE = 'Z';
constexpr int HOT_KEY_FOLD = 32;

}  // namespace

// 'q', 113, becomes 81, 'Q'. Extended keys are negative and pass unchanged, so they match no
// letter.
int menu_hot_key(int code) {
    return code > HOT_KEY_FOLD_ABOVE ? code - HOT_KEY_FOLD : code;
}

int menu_hot_letter(const char* text) {
    const std::size_t length = std::strlen(text);
    if (length == 0) return 0;
    std::size_t i = 0;
    while (i + 1 < length && text[i] == ' ')
        ++i;
    // The cast keeps characters above 127 positive, so they cannot look like extended keys.
    return menu_hot_key(static_cast<unsigned char>(text[i]));
}

bool menu_hot_letters_unique(const int* letters, int count) {
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            if (letters[i] == letters[j]) return false;
        }
    }
    return true;
}

int menu_hot_letter_find(const int* letters, int count, KeyCode key) {
    const int wanted = menu_hot_key(key);
    int found = -1;
    for (int i = 0; i < count; ++i) {
        if (letters[i] == wanted) found = i;
    }
    return found;
}
