#pragma once
// The per-file question a COPY and a DELETE share, under the run window; its
// title is the operation kind's.

// 1 for Y, 0 for N, -1 for any other key (either case); N and the other keys
// set user_declined.
int confirm_file();
