#pragma once

// The program from start-up to its end; ends by end_program(), with the menu
// bar's result as the status when the bar cannot start.
[[noreturn]] void run_diskwrangler();
