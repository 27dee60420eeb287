/*
 * Replaces the terminal with a queue of scripted keys, and counts flushes, optionally recording
 * each as a page image.
 */
#include "platform/virtual_backend.h"

#include <algorithm>

void VirtualBackend::flush() {
    ++flushes_;
    if (!recording_) return;
    PageImage image;
    const auto& memory = video().memory;
    // Copies from the start of memory, whatever active_page says.
    std::copy_n(memory.begin(), image.size(), image.begin());
    frames_.push_back(image);
}

BiosKey VirtualBackend::take_key() {
    if (keys_.empty()) throw KeyScriptExhausted{};
    BiosKey key = keys_.front();
    keys_.pop_front();
    return key;
}

void VirtualBackend::wait_key() {
    ++key_waits_;
    // Throws instead of blocking; a waiting key stays queued for take_key().
    if (keys_.empty()) throw KeyScriptExhausted{};
}

void VirtualBackend::push_keys(const std::vector<BiosKey>& keys) {
    keys_.insert(keys_.end(), keys.begin(), keys.end());
}
