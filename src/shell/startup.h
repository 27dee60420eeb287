#pragma once

// The program from start-up to its end; ends by end_program().
[[noreturn]] void run_diskwrangler();
