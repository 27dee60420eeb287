#pragma once
// A wild-card find a walk will make of each listing: its pattern, attribute
// set and filter, which a listing read ahead comes with the picks of.

#include <string>

struct PlannedFind {
    std::string pattern;
    int attributes = 0;
    int required = 0;
    bool no_links = false;
    bool operator==(const PlannedFind&) const = default;
};
