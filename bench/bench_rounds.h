#pragma once
// Rounds of a measure and its anchor taken in turns, so that both meet the
// same caches, and the median of each side.

#include <algorithm>
#include <chrono>
#include <vector>

struct RoundTimes {
    std::vector<double> seconds;
    void add(double s) { seconds.push_back(s); }
    double median() const {
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        if (sorted.empty()) return 0;
        const std::size_t mid = sorted.size() / 2;
        return sorted.size() % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
    }
};

template <typename Work>
double seconds_of(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
