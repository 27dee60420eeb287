#include "engine/copy_progress.h"

#include "engine/operation_window.h"
#include "platform/base/clock.h"
#include "platform/base/module_state.h"
#include "screen/keyboard_speaker.h"
#include "ui/key_input.h"

namespace {

std::int64_t (*progress_clock)() = coarse_monotonic_ms;
ModuleRecords records(
    "engine/copy_progress", "records progress_clock", [] { progress_clock = coarse_monotonic_ms; },
    [] { return progress_clock == coarse_monotonic_ms; }, [] { progress_clock = nullptr; });

constexpr std::uint64_t KB = 1024, MB = 1024 * KB;

// Appends the number with a comma between each three digits.
void append_with_thousands(std::string& text, std::uint64_t number) {
    const std::string digits = std::to_string(number);
    for (std::size_t at = 0; at < digits.size(); ++at) {
        if (at != 0 && (digits.size() - at) % 3 == 0) text.push_back(',');
        text.push_back(digits[at]);
    }
}

}  // namespace

std::string copy_progress_text(std::uint64_t copied, std::uint64_t size) {
    const double fraction = size == 0 ? 1.0 : static_cast<double>(copied) / size;
    const auto percent = static_cast<std::uint64_t>(fraction >= 1.0 ? 100.0 : fraction * 100.0);
    std::string text(1, ' ');
    text.append(std::to_string(percent));
    text.append("% of ");
    if (size >= MB) {
        append_with_thousands(text, (size + MB / 2) / MB);
        text.append(" MB ");
    } else {
        append_with_thousands(text, (size + KB - 1) / KB);
        text.append(" KB ");
    }
    return text;
}

void set_copy_progress_clock(std::int64_t (*clock)()) {
    progress_clock = clock ? clock : coarse_monotonic_ms;
}

CopyProgress::CopyProgress(std::uint64_t size)
    : size_(size),
      start_ms_(progress_clock()),
      next_check_ms_(start_ms_ + KEY_CHECK_MS),
      next_show_ms_(start_ms_ + PROGRESS_AFTER_MS) {}

bool CopyProgress::go_on(std::uint64_t copied) {
    // One clock read a chunk until the next look is due.
    const std::int64_t now = progress_clock();
    if (now < next_check_ms_) return true;
    if (escape_typed()) {
        // The keys before it were for steps the ESC ends: the box that
        // follows must wait for a key of its own.
        typed_ahead_discard();
        user_stopped_ = true;
        return false;
    }
    // A lone ESC is a key only once nothing has followed it for a while:
    // looked at again as soon as that is known.
    const int settles = key_settles_in_ms();
    next_check_ms_ = now + (settles >= 0 ? settles : KEY_CHECK_MS);
    if (now >= next_show_ms_) footer_show(copied, now);
    return true;
}

void CopyProgress::footer_show(std::uint64_t copied, std::int64_t now) {
    std::string text = copy_progress_text(copied, size_);
    if (text == shown_) return;
    shown_ = std::move(text);
    next_show_ms_ = now + PROGRESS_EVERY_MS;
    run_window_footer(shown_.c_str());
}

void CopyProgress::footer_clear() {
    if (shown_.empty()) return;
    run_window_footer("");
    shown_.clear();
}
