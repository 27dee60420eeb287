/*
 * Parses a text twice, then holds the refusal, the kept date texts and the filter fields against
 * each other and against the text itself, and returns a message for the first mismatch. Refused
 * texts are settled inside the switch and the empty text right after it, so the form checks
 * further down see only accepted texts with at least one character. One field-by-field comparison
 * serves both the repeat parse and the test that a refusal leaves nothing set.
 */
#pragma once
// What time_spec_parse gives for every text, whatever its bytes: one check
// shared by the fuzz target and the pseudo-random test, so both hold the
// parser to the same promises.

#include <array>
#include <string>
#include <string_view>

#include "engine/time_spec_parse.h"

// The first day, an ordinary one, the last day a typed year can reach, and a
// clock set before 1980 (no date can pass then).
inline std::array<int, 5> time_spec_check_todays() {
    // day_number takes month, day and the year less 1900: 91 is 1991, 126 is 2026 and 8099 is
    // 9999.
    return {1, day_number(10, 15, 91), day_number(6, 9, 126), day_number(12, 31, 8099),
            day_number(6, 1, 70)};
}

// Compares field by field, so a field added to TimeFilter goes unchecked until it is listed here
// too.
inline bool time_filters_equal(const TimeFilter& a, const TimeFilter& b) {
    return a.time_filter_on == b.time_filter_on && a.today == b.today && a.relative == b.relative &&
           a.cumulative == b.cumulative && a.after == b.after && a.before == b.before &&
           a.range == b.range && a.first_day == b.first_day && a.second_day == b.second_day;
}

// The first promise the parse of text breaks, or empty when it keeps them all.
inline std::string time_spec_parse_broken(std::string_view text, int today) {
    const TimeSpecParse parse = time_spec_parse(text, today);
    const TimeSpecParse again = time_spec_parse(text, today);
    if (parse.refusal != again.refusal || !time_filters_equal(parse.filter, again.filter) ||
        parse.first_text != again.first_text || parse.second_text != again.second_text) {
        return "two parses of the same text differ";
    }
    const TimeFilter& f = parse.filter;
    if (f.today != today) return "today is not the one given";
    if (parse.first_text.size() > TIME_SPEC_FIRST_TEXT_LIMIT) return "first text too long";
    if (parse.second_text.size() > TIME_SPEC_SECOND_TEXT_LIMIT) return "second text too long";
    // An empty date text is found at position 0, so a date that was not kept passes.
    if (text.find(parse.first_text) == std::string_view::npos ||
        text.find(parse.second_text) == std::string_view::npos) {
        return "a date text that was not typed";
    }
    // Only a range begins with a digit; the other forms begin with one of + = > <.
    const bool range_lead = !text.empty() && text[0] >= '0' && text[0] <= '9';
    if (!parse.second_text.empty() && !range_lead) return "a second date outside a range";

    TimeFilter cleared;
    cleared.today = today;
    switch (parse.refusal) {
        // The one case that leaves the switch without returning; the accepted filter is checked
        // below.
        case TimeSpecRefusal::none:
            break;
        case TimeSpecRefusal::first_invalid:
        case TimeSpecRefusal::first_later:
            if (parse.first_text.empty()) return "a date refusal without its date";
            [[fallthrough]];
        case TimeSpecRefusal::invalid_format:
        case TimeSpecRefusal::before_1980:
            if (!time_filters_equal(f, cleared)) return "a refused text left a filter";
            return {};
        case TimeSpecRefusal::second_invalid:
        case TimeSpecRefusal::second_later:
        case TimeSpecRefusal::order:
            if (!range_lead || parse.second_text.empty())
                return "a second-date refusal "
                       "outside a range";
            if (!time_filters_equal(f, cleared)) return "a refused text left a filter";
            return {};
        default:
            return "an unknown refusal";
    }

    if (text.empty()) {
        return time_filters_equal(f, cleared) ? std::string{} : "an empty text set a filter";
    }
    if (f.time_filter_on != 1) return "accepted, but the filter is off";
    // The flags are 0 or 1, so a sum of 1 means a single form is set.
    if (f.relative + f.after + f.before + f.range != 1) return "not exactly one form";
    const int last_day = day_number(12, 31, 8099);
    if (f.relative) {
        if (text.size() > 4 || (text[0] != '+' && text[0] != '=')) return "relative from no +/=";
        if (f.cumulative != (text[0] == '+' ? 1 : 0)) return "+ and = mixed up";
        // The size check above leaves at most three digits, so n stays within 999 and cannot
        // overflow. Leading zeros are harmless: +007 gives 7.
        int n = 0;
        for (const char c : text.substr(1)) {
            if (c < '0' || c > '9') return "relative with a non-digit";
            n = n * 10 + (c - '0');
        }
        if (text.size() < 2 || f.first_day != today - n) return "relative day not today - n";
        if (f.second_day != 0) return "relative with a second day";
    } else if (f.after || f.before) {
        if (text[0] != (f.after ? '>' : '<')) return "single date from the wrong lead";
        if (f.cumulative != 0 || f.second_day != 0) return "single date with range fields";
        if (f.first_day < 1 || f.first_day > today) return "single date outside 1980-today";
    } else {
        if (!range_lead || f.cumulative != 1) return "range from no digit, or not cumulative";
        // The comparison of the two days is strict: a range from a day to the same day has to be
        // refused as out of order.
        if (f.first_day < 1 || f.first_day >= f.second_day || f.second_day > today) {
            return "range days not 1 <= first < second <= today";
        }
    }
    if (f.first_day > last_day) return "a day past the last typeable date";
    return {};
}
