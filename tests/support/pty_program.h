#pragma once
// Steps of the real program that its pseudo-terminal tests share.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/pty_harness.h"

// The program on drives C:, D: and E: (the directories given), started in
// start_dir: the start-up directory, where its logs go.
inline PtyOptions program_on_drives(const std::filesystem::path& c_drive,
                                    const std::filesystem::path& d_drive,
                                    const std::filesystem::path& e_drive,
                                    const std::filesystem::path& start_dir) {
    PtyOptions options;
    options.env["DISKWRANGLER_DRIVES"] =
        "C=" + c_drive.string() + ";D=" + d_drive.string() + ";E=" + e_drive.string();
    options.work_dir = start_dir;
    return options;
}

// Starts the program and waits for the main menu with its banner.
inline void start_main_menu(PtySession& session) {
    ASSERT_TRUE(session.start()) << session.error();
    ASSERT_TRUE(session.wait_for_text(2, "FILE SERVICES")) << session.dump();
    ASSERT_TRUE(session.wait_for_text(24, "DISKWRANGLER Ver. 1.01")) << session.dump();
}

// Moves the bar's highlight from FILE SERVICES to SYSTEM INFO.
inline void highlight_system_info(PtySession& session) {
    session.send_key("Right");
    ASSERT_TRUE(session.wait_until([&] { return session.cell(2, 37).bg == 7; }))
        << "SYSTEM INFO not highlighted\n"
        << session.dump(true);
}
