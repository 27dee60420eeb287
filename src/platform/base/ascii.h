#pragma once
// The ASCII case fold DOS names and keys use: only A-Z and a-z change, whatever
// the locale says.

#include <cstddef>
#include <string_view>

constexpr int ascii_lower(int c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}
constexpr int ascii_upper(int c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}
constexpr char ascii_lower(char c) {
    return static_cast<char>(ascii_lower(static_cast<int>(static_cast<unsigned char>(c))));
}
constexpr char ascii_upper(char c) {
    return static_cast<char>(ascii_upper(static_cast<int>(static_cast<unsigned char>(c))));
}

constexpr bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}
