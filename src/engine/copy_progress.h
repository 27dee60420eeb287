#pragma once
// A long copy seen and stopped from the keyboard. Between the chunks of a
// file's copy, every KEY_CHECK_MS (and as soon as a lone ESC is known to be
// the key), an ESC typed stops it, whatever was typed before it; the other
// keys stay, in order, for the question or pause that reads them. A copy of a few milliseconds
// looks at no key. Once the file has taken PROGRESS_AFTER_MS the run window's footer shows how far
// it is, at most every PROGRESS_EVERY_MS and only when the figure changes. A file copied sooner
// changes nothing on the screen.

#include <cstdint>
#include <string>

#include "platform/dos/dos_file.h"

inline constexpr std::int64_t KEY_CHECK_MS = 25;
inline constexpr std::int64_t PROGRESS_AFTER_MS = 1000;
inline constexpr std::int64_t PROGRESS_EVERY_MS = 250;

class CopyProgress final : public CopyWatch {
  public:
    // size: the source's bytes, from the copy's start (now).
    explicit CopyProgress(std::uint64_t size);
    CopyProgress(const CopyProgress&) = delete;
    CopyProgress& operator=(const CopyProgress&) = delete;

    bool go_on(std::uint64_t copied) override;
    // The footer empty again, where the progress was shown.
    void footer_clear();
    // ESC stopped the copy.
    bool user_stopped() const { return user_stopped_; }

  private:
    void footer_show(std::uint64_t copied, std::int64_t now);

    std::uint64_t size_;
    std::int64_t start_ms_;
    std::int64_t next_check_ms_;
    std::int64_t next_show_ms_;
    std::string shown_;  // the footer's text while it is shown
    bool user_stopped_ = false;
};

// " 45% of 4,096 MB " (KB below a megabyte).
std::string copy_progress_text(std::uint64_t copied, std::uint64_t size);

// The milliseconds the progress counts in: a test's clock, or nullptr for
// the host's monotonic one.
void set_copy_progress_clock(std::int64_t (*clock)());
