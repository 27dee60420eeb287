#include "engine/directory_listing.h"

// Filled in with the directory listing; until then nothing is stored and the
// walk stops.
int store_directory_entry() {
    return -1;
}
