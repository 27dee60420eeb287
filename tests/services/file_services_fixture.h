#pragma once
// What the tests of the file-services steps share: a recognisable screen that
// the dialogs save as saved_screen, drives C: and D: mapped to a real
// temporary tree (E: to H: unmapped), and readers of the step boxes.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "messages/messages.h"
#include "platform/base/video_memory.h"
#include "platform/dos/dos_drive.h"
#include "platform/host/heap.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "records/wizard_state.h"
#include "screen/screen_control.h"
#include "screen/text_output.h"
#include "screen/video_copy.h"
#include "support/virtual_session.h"

namespace file_services_test {

namespace fs = std::filesystem;

inline constexpr int DRIVE_C = 2, DRIVE_D = 3;
inline constexpr std::uint8_t CHECK_MARK = 0xFB;

// Attributes as the video model keeps them: background high, foreground low.
constexpr std::uint8_t attribute(int foreground, int background) {
    return static_cast<std::uint8_t>(background << 4 | foreground);
}

using Page = std::vector<std::uint8_t>;

class FileServicesTest : public VirtualScreenTest {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "dw_services_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        start_fresh();
    }
    void TearDown() override {
        VirtualScreenTest::TearDown();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // A clean start for the next case of a table; the tree is made again
    // where a case removed part of it.
    void fresh() {
        VirtualScreenTest::TearDown();
        start_fresh();
    }

    void map(const std::string& mapping) {
        std::string message;
        ASSERT_EQ(dos_drives_configure(mapping.c_str(), root + "/c", message), 0) << message;
    }
    virtual void start_fresh() {
        VirtualScreenTest::SetUp();
        set_bright_backgrounds(1);
        paint_screen(0, 7, 1);
        for (int row = 0; row < SCREEN_ROWS; ++row) {
            const std::string text = "menu screen " + std::to_string(row) + " ";
            std::string line;
            while (line.size() < SCREEN_COLUMNS)
                line += text;
            line.resize(SCREEN_COLUMNS);
            put_string_at(row, 0, 1, 7, line.c_str());
        }
        save_whole_screen(saved_screen.data());
        fs::create_directories(root + "/c/UTIL");
        fs::create_directories(root + "/d/DATA/OLD");
        map("C=" + root + "/c;D=" + root + "/d");
        startup_drive = DRIVE_C;
        startup_directory = "C:\\";
    }
    void make_current(const std::string& dos_path) {
        ASSERT_EQ(dos_change_directory(dos_path), 0) << dos_path;
    }

    Page page0() const { return {video().memory.begin(), video().memory.begin() + PAGE_CELLS * 2}; }
    Page saved() const { return {saved_screen.begin(), saved_screen.end()}; }

    // Runs a step; result stays untouched when the step did not return.
    RunOutcome run_step(const std::function<int()>& step, int& result) {
        return run([&] { result = step(); });
    }

    // Whether a row shows text anywhere in it.
    bool row_has(int row, const std::string& text) const {
        return row_text(row).find(text) != std::string::npos;
    }
    // The validation box's first message line (row 18 from column 20).
    std::string validation_line() const { return row_text(18, 20, 57); }
    // Check marks in a column over rows first..last.
    int marks_in_column(int column, int first, int last) const {
        int marks = 0;
        for (int row = first; row <= last; ++row)
            marks += character_at(row, column) == CHECK_MARK ? 1 : 0;
        return marks;
    }

    std::string root;
};

}  // namespace file_services_test
