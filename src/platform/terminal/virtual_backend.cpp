/*
 * Feeds the program keys from the front of a scripted queue and counts its calls; with the queue
 * empty, taking or waiting throws rather than blocks.
 */
#include "platform/terminal/virtual_backend.h"

#include <algorithm>

void VirtualBackend::flush() {
    ++flushes_;
    if (!recording_) return;
    PageImage image;
    const auto& memory = video().memory;
    std::copy_n(memory.begin(), image.size(), image.begin());
    frames_.push_back(image);
}

BiosKey VirtualBackend::take_key() {
    if (keys_.empty()) throw KeyScriptExhausted{};
    const BiosKey key = keys_.front().key;
    keys_.pop_front();
    return key;
}

// Removes the first escape wherever it stands in the script; keys before it stay queued in order.
bool VirtualBackend::take_escape() {
    const auto escape = std::find_if(keys_.begin(), keys_.end(), [](const ScriptedKey& scripted) {
        return is_escape(scripted.key);
    });
    if (escape == keys_.end()) return false;
    keys_.erase(escape);
    return true;
}

void VirtualBackend::wait_key() {
    ++key_waits_;
    if (keys_.empty()) throw KeyScriptExhausted{};
}

void VirtualBackend::discard_typed_ahead() {
    flush();
    drop_typed_ahead();
}

// Stops at the first key not typed ahead: of ahead, ahead, typed, ahead, two go and two stay.
void VirtualBackend::drop_typed_ahead() {
    while (!keys_.empty() && keys_.front().typed_ahead) {
        keys_.pop_front();
        ++discarded_;
    }
}

void VirtualBackend::push_keys(const std::vector<BiosKey>& keys, bool typed_ahead) {
    for (const BiosKey& key : keys)
        keys_.push_back({key, typed_ahead});
}
