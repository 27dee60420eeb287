// The real program with several jobs under a low open-file limit: a COPY of
// a tree deeper than the directories a walk holds ends as with one job and
// no limit, the same screen, the same log, the same copies, and nothing else
// under any name.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_flows_fixture.h"

namespace {

namespace fs = std::filesystem;

class JobsLimits : public FileFlows {
  protected:
    // 40 directories one in another, two files in each and one beside.
    void deep_tree() {
        fs::path directory = c_drive;
        for (int level = 0; level < 40; ++level) {
            const std::string number = std::to_string(level);
            directory /= std::string("Level").append(number);
            for (const char* first : {"a", "b"}) {
                std::string name = first;
                name.append(number).append(".txt");
                ASSERT_NO_FATAL_FAILURE(file(directory / name, first));
            }
            std::string side = "s";
            side.append(number).append(".txt");
            ASSERT_NO_FATAL_FAILURE(file(c_drive / std::string("Side").append(number) / side, "s"));
        }
    }

    struct Ending {
        std::vector<std::string> screen;
        std::vector<std::string> copies;
        std::string log;  // after its date line
    };

    // A COPY of C:\ and below into D:\ with the job count, under the open-file
    // limit (0: the machine's own).
    Ending copy_tree(const std::string& jobs, int open_files) {
        fs::remove_all(d_drive);
        fs::create_directories(d_drive);
        fs::remove(home / "COPY_LOG.DWR");
        PtyOptions options = program_on_drives(c_drive, d_drive, home, home);
        options.env["DISKWRANGLER_JOBS"] = jobs;
        if (open_files > 0) {
            std::string limited = "ulimit -n ";
            limited += std::to_string(open_files);
            limited += " && exec \"$0\"";
            options.argv = {"/bin/sh", "-c", limited, DW_BINARY};
        }
        Ending ending;
        start(options);
        copy_to_summary({"n", "i"});
        answer("y", CONFIRM_EACH);
        answer("n", END_HELP);
        ending.screen = session->snapshot();
        session->send_key("x");
        leave_program();
        ending.copies = names_in(d_drive);
        const std::string log = file_bytes(home / "COPY_LOG.DWR");
        ending.log = log.substr(std::min(log.size(), log.find('\n')));
        return ending;
    }
};

TEST_F(JobsLimits, a_copy_under_64_open_files_with_several_jobs_ends_as_with_one) {
    ASSERT_NO_FATAL_FAILURE(deep_tree());
    const Ending one = copy_tree("1", 0);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(one.copies.size(), 120u) << "every file copied, nothing else";
    for (const int open_files : {64, 100}) {
        SCOPED_TRACE(open_files);
        const Ending several = copy_tree("4", open_files);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(several.screen, one.screen);
        EXPECT_EQ(several.copies, one.copies);
        EXPECT_EQ(several.log, one.log);
    }
}

}  // namespace
