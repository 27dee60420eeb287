#pragma once
// What the real program's copy in progress looks like from outside: its
// temporary's hidden name in the target directory, and how much it holds.
// Header only, without GoogleTest: the benchmarks use it too.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The prefix the manual page's FILES names.
inline constexpr std::string_view TEMPORARY_PREFIX = ".dw~";

inline bool is_temporary(const std::string& name) {
    return name.rfind(TEMPORARY_PREFIX, 0) == 0;
}

// The size of a copy's temporary in the directory, or -1 when none is there.
inline std::intmax_t temporary_bytes(const std::filesystem::path& directory) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (!is_temporary(entry.path().filename().string())) continue;
        const std::uintmax_t size = std::filesystem::file_size(entry.path(), error);
        return error ? 0 : static_cast<std::intmax_t>(size);
    }
    return -1;
}
