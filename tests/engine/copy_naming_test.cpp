// Another program that takes a copy's temporary away and puts a link in its
// place, while the copy is made or just before it is renamed: the copy is a
// copy error, and nothing of it is told as copied.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "platform/dos/dos_copy.h"
#include "platform/dos/dos_file.h"

namespace {

using namespace engine_test;

constexpr const char* MOVED = "moved";
constexpr const char* ELSEWHERE = "../elsewhere.txt";

// The intruder's move: the temporary to MOVED, a link to ELSEWHERE under its name.
void swap_for_link(int directory_fd, const char* temporary) {
    if (::renameat(directory_fd, temporary, directory_fd, MOVED) == 0) {
        ::symlinkat(ELSEWHERE, directory_fd, temporary);
    }
}

int swaps = 0;
std::string target_directory;

// The kernel's chunk, once the first has been written: then the swap.
long chunk_then_swap(int source_fd, int target_fd, std::size_t bytes) {
    const long copied = ::copy_file_range(source_fd, nullptr, target_fd, nullptr, bytes, 0);
    if (copied > 0 && swaps++ == 0) {
        for (const fs::directory_entry& entry : fs::directory_iterator(target_directory)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(COPY_TEMPORARY_PREFIX, 0) != 0) continue;
            const int at = ::open(target_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            swap_for_link(at, name.c_str());
            ::close(at);
            break;
        }
    }
    return copied;
}

void swap_at_naming(int directory_fd, const char* temporary) {
    ++swaps;
    swap_for_link(directory_fd, temporary);
}

// The data is copied, never cloned: the chunks are where the swap happens.
int no_clone(int, int) {
    return EOPNOTSUPP;
}

class CopyNamingTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        swaps = 0;
        target_directory = path("d");
        set_clone_call(no_clone);
    }
    void TearDown() override {
        set_naming_hook(nullptr);
        set_copy_chunk_call(nullptr);
        set_clone_call(nullptr);
        EngineTest::TearDown();
    }
    bool is_link(const std::string& relative) const {
        struct stat info {};
        return ::lstat(path(relative).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    }
    // The names in d/ that hold the copy's bytes.
    std::vector<std::string> holding_the_copy() const {
        std::vector<std::string> names;
        for (const std::string& name : names_in(path("d"))) {
            if (!is_link("d/" + name) && content("d/" + name) == "new") names.push_back(name);
        }
        return names;
    }
};

TEST_F(CopyNamingTest, a_temporary_taken_away_while_it_is_filled_gives_up_no_old_file) {
    file("c/a.txt", "new");
    file("d/a.txt", "old");
    file("elsewhere.txt", "not the copy's");
    set_copy_chunk_call(chunk_then_swap);
    set_up_copy();

    walk();

    ASSERT_EQ(swaps, 1) << "the copy went by the chunk call";
    EXPECT_EQ(window_line(1), "Copy error!, file not copied to:") << window_lines();
    EXPECT_FALSE(is_link("d/a.txt")) << "the intruder's link was given the name";
    EXPECT_EQ(content("d/a.txt"), "old");
    EXPECT_EQ(content("elsewhere.txt"), "not the copy's");
    EXPECT_EQ(holding_the_copy(), std::vector<std::string>{MOVED})
        << "only where the intruder moved it";
    // What now stands under the temporary's name is not the copy's to remove.
    std::vector<bool> temporaries_are_links;
    for (const std::string& name : names_in(path("d"))) {
        if (name.rfind(COPY_TEMPORARY_PREFIX, 0) == 0)
            temporaries_are_links.push_back(is_link("d/" + name));
    }
    EXPECT_EQ(temporaries_are_links, std::vector<bool>{true});
}

TEST_F(CopyNamingTest, a_temporary_taken_away_just_before_the_rename_is_not_told_as_copied) {
    file("c/a.txt", "new");
    file("d/a.txt", "old");
    file("elsewhere.txt", "not the copy's");
    set_naming_hook(swap_at_naming);
    set_up_copy();

    walk();

    ASSERT_EQ(swaps, 1);
    EXPECT_EQ(window_line(1), "Copy error!, file not copied to:") << window_lines();
    // The rename moved the intruder's link; it is theirs, and left alone.
    EXPECT_TRUE(is_link("d/a.txt"));
    EXPECT_EQ(content("elsewhere.txt"), "not the copy's");
    EXPECT_EQ(holding_the_copy(), std::vector<std::string>{MOVED});
    for (const std::string& name : names_in(path("d")))
        EXPECT_NE(name.rfind(COPY_TEMPORARY_PREFIX, 0), 0u) << name;
}

TEST_F(CopyNamingTest, a_name_that_holds_the_copy_after_the_rename_is_copied) {
    file("c/a.txt", "new");
    file("d/a.txt", "old");
    set_naming_hook([](int, const char*) { ++swaps; });
    set_up_copy();

    walk();

    EXPECT_EQ(swaps, 1);
    EXPECT_EQ(window_line(1), "copied to:") << window_lines();
    EXPECT_EQ(holding_the_copy(), std::vector<std::string>{"a.txt"});
}

}  // namespace
