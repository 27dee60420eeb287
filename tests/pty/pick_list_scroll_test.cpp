// The preview pick list scrolled a line at a time, many times up and down: the
// terminal's screen stays exactly what a fresh paint of the program's screen
// gives, however the back end chose to move the rows.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_harness.h"
#include "support/pty_program.h"

namespace {

namespace fs = std::filesystem;

constexpr int LIST_ROWS = 17;
constexpr int FIRST_ITEM_ROW = 6;
constexpr int HIGHLIGHT_BACKGROUND = 14;
constexpr int INSIDE_COLUMN = 2;  // a blank of the item area, in the row's colours

// The files are listed in name order, so item i is this file. Neighbours
// differ in length and letters, as in a real directory, so that moving the
// rows is cheaper than mending them where they stand.
std::string file_name(int item) {
    const std::string letters(static_cast<std::size_t>(item * 7 % 5),
                              static_cast<char>('a' + item * 11 % 26));
    char name[64];
    std::snprintf(name, sizeof name, "f%03d%s.txt", item % 1000, letters.c_str());
    return name;
}

// The same with wide letters (CJK, two columns each) in place of the ASCII ones.
std::string wide_file_name(int item) {
    std::string letters;
    for (int i = 0; i < item * 7 % 5; ++i) {
        const char32_t code = 0x5831 + static_cast<char32_t>(item * 11 % 26);
        letters += static_cast<char>(0xE0 | (code >> 12));
        letters += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        letters += static_cast<char>(0x80 | (code & 0x3F));
    }
    char name[64];
    std::snprintf(name, sizeof name, "f%03d%s.txt", item % 1000, letters.c_str());
    return name;
}

int occurrences(const std::string& text, std::string_view part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Where the list's highlight and first shown item must be after each key.
struct ListPlace {
    int count;
    int current = 0;
    int first_visible = 0;

    int row() const { return current - first_visible; }
    void down() {
        ASSERT_LT(current, count - 1) << "the test must not wrap the list";
        if (row() == LIST_ROWS - 1) ++first_visible;
        ++current;
    }
    void up() {
        ASSERT_GT(current, 0) << "the test must not wrap the list";
        if (row() == 0) --first_visible;
        --current;
    }
    void page_down() {
        if (current == count - 1) return;
        if (current + LIST_ROWS > count - LIST_ROWS) {
            current = count - 1;
            first_visible = count - LIST_ROWS;
        } else {
            current += LIST_ROWS;
            first_visible += LIST_ROWS;
        }
    }
};

class PickListScroll : public ::testing::Test {
  protected:
    TempDir tree;
    fs::path c_drive = tree.path() / "c";
    fs::path d_drive = tree.path() / "d";
    fs::path home = tree.path() / "home";
    std::unique_ptr<PtySession> session;
    bool wide_names = false;

    std::string name_of(int item) const {
        return wide_names ? wide_file_name(item) : file_name(item);
    }

    void open_preview_of(int files) {
        for (const fs::path& dir : {c_drive, d_drive, home})
            fs::create_directories(dir);
        for (int item = 0; item < files; ++item)
            std::ofstream(c_drive / name_of(item)) << item;
        session = std::make_unique<PtySession>(program_on_drives(c_drive, d_drive, home, home));
        ASSERT_NO_FATAL_FAILURE(start_main_menu(*session));
        // COPY with Preview Files To Copy, of C:\*.* to D:\.
        ASSERT_NO_FATAL_FAILURE(answer("Enter", " LAST CHOICE "));
        ASSERT_NO_FATAL_FAILURE(answer("c", " COPY OPTIONS "));
        session->send_key("p");
        ASSERT_NO_FATAL_FAILURE(answer("F1", " COPY FROM "));
        session->send_key("c");
        ASSERT_NO_FATAL_FAILURE(answer("F1", "COPY FROM Directory?"));
        ASSERT_NO_FATAL_FAILURE(answer("Enter", "Please enter File/Directory name"));
        ASSERT_NO_FATAL_FAILURE(answer("Enter", " COPY TO "));
        session->send_key("d");
        ASSERT_NO_FATAL_FAILURE(answer("F1", "COPY TO Directory?"));
        ASSERT_NO_FATAL_FAILURE(answer("Enter", "Continue? Y/N"));
        ASSERT_NO_FATAL_FAILURE(answer("y", " Choose Files to COPY! "));
        ASSERT_NO_FATAL_FAILURE(wait_for_place(ListPlace{files}));
    }

    void answer(std::string_view key, std::string_view then_shown) {
        session->send_key(key);
        ASSERT_TRUE(session->wait_for_text(-1, then_shown))
            << "waiting for \"" << then_shown << "\"\n"
            << session->dump();
    }

    bool highlighted(int list_row) const {
        return session->cell(FIRST_ITEM_ROW + list_row, INSIDE_COLUMN).bg == HIGHLIGHT_BACKGROUND;
    }
    bool shows_item(int list_row, int item) const {
        return session->row_text(FIRST_ITEM_ROW + list_row).find(name_of(item)) !=
               std::string::npos;
    }

    // The first and last rows hold their items and the one highlighted row is
    // the right one: no state the keys passed through looks so.
    void wait_for_place(const ListPlace& place) {
        ASSERT_TRUE(session->wait_until([&] {
            if (!shows_item(0, place.first_visible) ||
                !shows_item(LIST_ROWS - 1, place.first_visible + LIST_ROWS - 1) ||
                !shows_item(place.row(), place.current)) {
                return false;
            }
            for (int row = 0; row < LIST_ROWS; ++row) {
                if (highlighted(row) != (row == place.row())) return false;
            }
            return true;
        })) << "item "
            << place.current << " not highlighted on list row " << place.row() << " below item "
            << place.first_visible << "\n"
            << session->dump(true);
    }

    // Too small a terminal makes the program clear it and say so; back at its
    // size it paints every cell afresh from its screen. That must be what the
    // terminal showed before.
    void expect_same_as_a_fresh_paint() {
        const std::vector<std::string> before = session->snapshot();
        const std::string before_dump = session->dump(true);
        session->resize(SCREEN_ROWS_FOR_TEST - 1, session->cols());
        ASSERT_TRUE(session->wait_for_text(-1, "needs")) << session->dump();
        session->resize(SCREEN_ROWS_FOR_TEST, session->cols());
        EXPECT_TRUE(session->wait_until([&] { return session->snapshot() == before; }))
            << "after the moves:\n"
            << before_dump << "a fresh paint:\n"
            << session->dump(true);
    }

    // Each key waited for, so that each is shown on its own.
    template <typename Move>
    void press(ListPlace& place, std::string_view key, int times, Move move) {
        for (int press = 0; press < times; ++press) {
            session->send_key(key);
            ASSERT_NO_FATAL_FAILURE((place.*move)());
            ASSERT_NO_FATAL_FAILURE(wait_for_place(place));
        }
        ASSERT_NO_FATAL_FAILURE(expect_same_as_a_fresh_paint());
    }
    // All keys at once, as a held key gives them: several go into one paint.
    template <typename Move>
    void burst(ListPlace& place, std::string_view key, int times, Move move) {
        for (int press = 0; press < times; ++press) {
            session->send_key(key);
            ASSERT_NO_FATAL_FAILURE((place.*move)());
        }
        ASSERT_NO_FATAL_FAILURE(wait_for_place(place));
        ASSERT_NO_FATAL_FAILURE(expect_same_as_a_fresh_paint());
    }

    static constexpr int SCREEN_ROWS_FOR_TEST = 25;
};

TEST_F(PickListScroll, forty_items_scrolled_down_and_up_show_as_painted_afresh) {
    ASSERT_NO_FATAL_FAILURE(open_preview_of(40));
    ListPlace place{40};
    ASSERT_NO_FATAL_FAILURE(press(place, "Down", 30, &ListPlace::down));
    // xterm's insert line: the terminal moved the rows, they were not redrawn.
    EXPECT_GE(occurrences(session->raw(), "\x1b[L"), 13) << "the list was redrawn, not scrolled";
    ASSERT_NO_FATAL_FAILURE(press(place, "Up", 25, &ListPlace::up));
    ASSERT_NO_FATAL_FAILURE(burst(place, "Down", 20, &ListPlace::down));
    ASSERT_NO_FATAL_FAILURE(burst(place, "Up", 22, &ListPlace::up));
    ASSERT_NO_FATAL_FAILURE(press(place, "PgDn", 2, &ListPlace::page_down));
    ASSERT_NO_FATAL_FAILURE(press(place, "Up", 30, &ListPlace::up));
    ASSERT_NO_FATAL_FAILURE(burst(place, "Down", 30, &ListPlace::down));
}

TEST_F(PickListScroll, wide_names_scrolled_and_highlighted_show_as_painted_afresh) {
    wide_names = true;
    ASSERT_NO_FATAL_FAILURE(open_preview_of(40));
    ListPlace place{40};
    ASSERT_NO_FATAL_FAILURE(press(place, "Down", 25, &ListPlace::down));
    ASSERT_NO_FATAL_FAILURE(burst(place, "Up", 20, &ListPlace::up));
    ASSERT_NO_FATAL_FAILURE(press(place, "PgDn", 2, &ListPlace::page_down));
    // Item 24's name, its wide letters each in two columns, after "C:\".
    const int row = FIRST_ITEM_ROW + place.row();
    const std::string name = wide_file_name(place.current);
    ASSERT_EQ(name.size(), std::string("f039").size() + 3 * 3 + 4) << name;
    int column = -1;
    for (int at = 0; at < 80 && column < 0; ++at) {
        if (session->cell(row, at).text == "f") column = at;
    }
    ASSERT_GT(column, 0) << session->dump();
    for (int letter = 0; letter < 3; ++letter) {
        const int at = column + 4 + 2 * letter;
        EXPECT_EQ(session->cell(row, at).text,
                  name.substr(4 + 3 * static_cast<std::size_t>(letter), 3))
            << at << session->dump();
        EXPECT_EQ(session->cell(row, at + 1).text, "") << "the right half of a wide letter";
        EXPECT_EQ(session->cell(row, at).bg, HIGHLIGHT_BACKGROUND);
    }
    EXPECT_EQ(session->cell(row, column + 10).text, ".");
    for (int list_row = 0; list_row < LIST_ROWS; ++list_row) {
        EXPECT_EQ(session->cell(FIRST_ITEM_ROW + list_row, 0).text, "\u2551") << list_row;
        EXPECT_EQ(session->cell(FIRST_ITEM_ROW + list_row, 79).text, "\u2551") << list_row;
    }
}

TEST_F(PickListScroll, two_hundred_forty_nine_items_scrolled_far_show_as_painted_afresh) {
    ASSERT_NO_FATAL_FAILURE(open_preview_of(249));
    ListPlace place{249};
    ASSERT_NO_FATAL_FAILURE(press(place, "Down", 80, &ListPlace::down));
    ASSERT_NO_FATAL_FAILURE(press(place, "PgDn", 5, &ListPlace::page_down));
    ASSERT_NO_FATAL_FAILURE(press(place, "Up", 60, &ListPlace::up));
    ASSERT_NO_FATAL_FAILURE(burst(place, "Down", 45, &ListPlace::down));
    ASSERT_NO_FATAL_FAILURE(burst(place, "PgDn", 20, &ListPlace::page_down));
    ASSERT_NO_FATAL_FAILURE(burst(place, "Up", 100, &ListPlace::up));
    ASSERT_NO_FATAL_FAILURE(press(place, "Up", 40, &ListPlace::up));
}

}  // namespace
