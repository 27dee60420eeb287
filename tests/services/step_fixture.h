#pragma once
// What the directory, listing and summary tests share: a real temporary tree
// mapped as drives, the virtual screen with a scripted keyboard, and a
// file-services operation as the earlier steps leave it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_fixture.h"
#include "platform/base/backend.h"
#include "platform/dos/dos_drive.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "records/wizard_state.h"
#include "screen/colours.h"
#include "screen/screen_control.h"
#include "screen/video_copy.h"

namespace step_test {

constexpr std::uint8_t attribute(int foreground, int background) {
    return static_cast<std::uint8_t>(background << 4 | foreground);
}

// The virtual terminal's keys given as answers: each becomes available only
// once the program waits for a key, and each screen shown is kept, at every
// wait and every flush.
class WatchingBackend final : public Backend {
  public:
    explicit WatchingBackend(VirtualBackend& keys) : keys_(keys) {}
    void changed() override { keys_.changed(); }
    void flush() override {
        flushed.push_back(page());
        keys_.flush();
    }
    bool key_waiting() override { return released_ && keys_.key_waiting(); }
    BiosKey take_key() override {
        released_ = false;
        return keys_.take_key();
    }
    bool take_escape() override { return released_ && keys_.take_escape(); }
    void wait_key() override {
        waited.push_back(page());
        keys_.wait_key();
        released_ = true;
    }
    void discard_typed_ahead() override { keys_.discard_typed_ahead(); }
    void discard_burst() override { keys_.discard_burst(); }
    void bell() override { keys_.bell(); }
    void clear() {
        waited.clear();
        flushed.clear();
    }

    std::vector<PageImage> waited;
    std::vector<PageImage> flushed;

  private:
    static PageImage page() {
        PageImage image;
        std::copy_n(video().memory.begin(), image.size(), image.begin());
        return image;
    }
    VirtualBackend& keys_;
    bool released_ = false;
};

class StepTest : public engine_test::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // No step polls the keyboard: the script can wait in the screen's own.
        watching.clear();
        set_backend(&watching);
        set_bright_backgrounds(1);
        paint_screen(0, 7, 1);
        save_whole_screen(saved_screen.data());
    }

    // A SEARCH or DELETE on drive C: whose drive step found C:\UTIL current.
    void on_drive_c(char kind, const std::string& current = "C:\\UTIL") {
        operation.kind = kind;
        operation.source_drive_letter = 'C';
        operation.source_drive_number = engine_test::DRIVE_C + 1;
        operation.default_dir = current;
        operation.source_home_dir = current;
        ASSERT_EQ(dos_select_drive(engine_test::DRIVE_C), 0);
        ASSERT_EQ(dos_change_directory(current), 0) << current;
    }
    // A COPY within drive C: or from C: to D:, at the source directory step.
    void copy_on(char target, const std::string& source_home, const std::string& target_home) {
        operation.kind = KIND_COPY;
        operation.source_drive_letter = 'C';
        operation.target_drive_letter = target;
        operation.source_home_dir = source_home;
        operation.target_home_dir = target_home;
        operation.default_dir = source_home;
        // A new operation: no directory of an earlier step is held.
        operation.source_chosen.held.reset();
        operation.target_chosen.held.reset();
        operation.source_chosen.exact.clear();
        operation.target_chosen.exact.clear();
        ASSERT_EQ(dos_select_drive(engine_test::DRIVE_C), 0);
        ASSERT_EQ(dos_change_directory(source_home), 0);
        ASSERT_EQ(dos_change_directory(target_home), 0);
        wizard.choosing_target_dir = 0;
    }
    // What the drive step does before the target directory step.
    void to_target() { operation.default_dir = operation.target_home_dir; }

    static bool page_has(const PageImage& page, int row, int column, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto at =
                static_cast<std::size_t>(video_offset(0, row, column + static_cast<int>(i)));
            if (page[at] != static_cast<std::uint8_t>(text[i])) return false;
        }
        return true;
    }
    // Whether the text stood there on a screen the program showed.
    bool shown(int row, int column, std::string_view text) const {
        return screens_showing(row, column, text) > 0 ||
               std::any_of(
                   watching.flushed.begin(), watching.flushed.end(),
                   [&](const PageImage& page) { return page_has(page, row, column, text); });
    }
    // The index of the last wait for a key at which the text stood there, -1
    // for none.
    int last_wait_showing(int row, int column, std::string_view text) const {
        for (int i = static_cast<int>(watching.waited.size()) - 1; i >= 0; --i) {
            if (page_has(watching.waited[static_cast<std::size_t>(i)], row, column, text)) return i;
        }
        return -1;
    }
    int first_wait_showing(int row, int column, std::string_view text) const {
        for (std::size_t i = 0; i < watching.waited.size(); ++i) {
            if (page_has(watching.waited[i], row, column, text)) return static_cast<int>(i);
        }
        return -1;
    }
    // The waits for a key at which the text stood there.
    int screens_showing(int row, int column, std::string_view text) const {
        return static_cast<int>(std::count_if(
            watching.waited.begin(), watching.waited.end(),
            [&](const PageImage& page) { return page_has(page, row, column, text); }));
    }

    WatchingBackend watching{terminal};
};

}  // namespace step_test
