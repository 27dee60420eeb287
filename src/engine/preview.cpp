#include "engine/preview.h"

// Filled in with the preview; until then nothing is stored and the walk stops.
int store_preview_entry() {
    return -1;
}
