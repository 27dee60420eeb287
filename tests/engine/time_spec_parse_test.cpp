/*
 * Checks the time-specification parser and day_number from several sides: tables of accepted and
 * refused texts, a sweep of dates compared with validate_date, a day-by-day count against the
 * standard calendar, and thousands of mutated texts run through time_spec_parse_broken. Expected
 * day numbers come mostly from reference_day, which shares no arithmetic with day_number. The
 * parser is handed today as an argument, so no result depends on the clock of the machine.
 */
#include "engine/time_spec_parse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/time_spec_parse_invariants.h"
#include "screen/screen_helpers.h"

namespace {

using namespace std::chrono;

// Day 1 is 1 January 1980, counted by the standard library's calendar.
int reference_day(int y, unsigned m, unsigned d) {
    // The difference in days is 0 for 1 January 1980 itself, hence the 1 added. For 29 February
    // 1980 it is 31 + 28 = 59, which gives day 60.
    return static_cast<int>(
               (sys_days{year{y} / month{m} / day{d}} - sys_days{1980y / 1 / 1}).count()) +
           1;
}

// The tables and seeds below are written around this day: 06/09/2026 is the last date accepted and
// 06/10/2026 the first one refused as later. Moving it means changing those texts as well.
const int TODAY = reference_day(2026, 6, 9);
const int OCT_1_91 = reference_day(1991, 10, 1);
const int OCT_15_91 = reference_day(1991, 10, 15);

// The names appear in failure messages and are also the keys under which the last test counts
// outcomes, so they must match the strings listed there.
const char* refusal_name(TimeSpecRefusal refusal) {
    switch (refusal) {
        case TimeSpecRefusal::none:
            return "none";
        case TimeSpecRefusal::invalid_format:
            return "invalid_format";
        case TimeSpecRefusal::first_invalid:
            return "first_invalid";
        case TimeSpecRefusal::first_later:
            return "first_later";
        case TimeSpecRefusal::before_1980:
            return "before_1980";
        case TimeSpecRefusal::second_invalid:
            return "second_invalid";
        case TimeSpecRefusal::second_later:
            return "second_later";
        case TimeSpecRefusal::order:
            return "order";
    }
    // Reached only by a value outside the listed enumerators. With no default label above, a
    // compiler that warns about unhandled enumerators can point to a missing case.
    return "?";
}

// The rows fill these members by position, so their order must stay as it is. The five form fields
// hold 0 or 1.
struct AcceptedCase {
    std::string text;
    int relative, cumulative, after, before, range;
    int first_day, second_day;
};

TEST(TimeSpecParse, accepted_texts_give_their_filter) {
    // The rows show that slash, colon and backslash separate date fields in any mix, that a year
    // below 100 counts from 1900, and that whatever follows a second dash in a range is ignored.
    // Relative forms store today less the number: + sets cumulative and = leaves it 0, while a
    // range always sets it. Days 60 and 61 sit on either side of the end of February in a leap
    // year.
    const AcceptedCase cases[] = {
        {"+0", 1, 1, 0, 0, 0, TODAY, 0},
        {"=0", 1, 0, 0, 0, 0, TODAY, 0},
        {"+999", 1, 1, 0, 0, 0, TODAY - 999, 0},
        {"=999", 1, 0, 0, 0, 0, TODAY - 999, 0},
        {"+007", 1, 1, 0, 0, 0, TODAY - 7, 0},
        {"=12", 1, 0, 0, 0, 0, TODAY - 12, 0},
        {">10/01/91", 0, 0, 1, 0, 0, OCT_1_91, 0},
        {"<10/01/91", 0, 0, 0, 1, 0, OCT_1_91, 0},
        {">10:01/91", 0, 0, 1, 0, 0, OCT_1_91, 0},
        {">10\\01:91", 0, 0, 1, 0, 0, OCT_1_91, 0},
        {">10/01/1991", 0, 0, 1, 0, 0, OCT_1_91, 0},
        {">10/01/001991", 0, 0, 1, 0, 0, OCT_1_91, 0},  // six year digits
        {">1/1/80", 0, 0, 1, 0, 0, 1, 0},
        {">02/29/80", 0, 0, 1, 0, 0, 60, 0},
        {">03/01/80", 0, 0, 1, 0, 0, 61, 0},
        {">02/29/92", 0, 0, 1, 0, 0, reference_day(1992, 2, 29), 0},
        {">12/31/99", 0, 0, 1, 0, 0, reference_day(1999, 12, 31), 0},
        {">02/29/2000", 0, 0, 1, 0, 0, reference_day(2000, 2, 29), 0},
        {"<06/09/2026", 0, 0, 0, 1, 0, TODAY, 0},
        {"10/01/91-10/15/91", 0, 1, 0, 0, 1, OCT_1_91, OCT_15_91},
        {"10/01/91-10/15/91-junk", 0, 1, 0, 0, 1, OCT_1_91, OCT_15_91},
        {"10/01/91-10/15/91-", 0, 1, 0, 0, 1, OCT_1_91, OCT_15_91},
        {"10/01/91-10/02/91", 0, 1, 0, 0, 1, OCT_1_91, OCT_1_91 + 1},
        {"01/01/2000-06/09/2026", 0, 1, 0, 0, 1, reference_day(2000, 1, 1), TODAY},
    };
    for (const AcceptedCase& c : cases) {
        // Adds the text of the row to each failure message, which otherwise would not tell which
        // row failed.
        SCOPED_TRACE(c.text);
        const TimeSpecParse parse = time_spec_parse(c.text, TODAY);
        EXPECT_EQ(parse.refusal, TimeSpecRefusal::none) << refusal_name(parse.refusal);
        const TimeFilter& f = parse.filter;
        EXPECT_EQ(f.time_filter_on, 1);
        EXPECT_EQ(f.today, TODAY);
        EXPECT_EQ(f.relative, c.relative);
        EXPECT_EQ(f.cumulative, c.cumulative);
        EXPECT_EQ(f.after, c.after);
        EXPECT_EQ(f.before, c.before);
        EXPECT_EQ(f.range, c.range);
        EXPECT_EQ(f.first_day, c.first_day);
        EXPECT_EQ(f.second_day, c.second_day);
    }
}

// An empty text is not an error: it is accepted with the filter off, and today is still filled in.
TEST(TimeSpecParse, empty_text_is_no_specification) {
    const TimeSpecParse parse = time_spec_parse("", TODAY);
    EXPECT_EQ(parse.refusal, TimeSpecRefusal::none);
    const TimeFilter& f = parse.filter;
    EXPECT_EQ(f.time_filter_on, 0);
    EXPECT_EQ(f.today, TODAY);
    EXPECT_EQ(f.relative + f.cumulative + f.after + f.before + f.range, 0);
    EXPECT_EQ(f.first_day, 0);
    EXPECT_EQ(f.second_day, 0);
}

TEST(TimeSpecParse, relative_days_before_1980_are_kept_as_they_come) {
    // No file date is below day 1, so such a bound takes in every old file.
    const TimeSpecParse parse = time_spec_parse("+999", reference_day(1982, 1, 1));
    EXPECT_EQ(parse.refusal, TimeSpecRefusal::none);
    // 1 January 1982 is day 366 + 365 + 1 = 732, so the bound is 732 - 999 = -267. The parser does
    // not raise it to 1.
    EXPECT_EQ(parse.filter.first_day, reference_day(1982, 1, 1) - 999);
    EXPECT_LT(parse.filter.first_day, 1);
}

// The two texts are the dates the parser kept as typed. Each stays empty when the refusal came
// before that date was taken.
struct RefusedCase {
    std::string text;
    TimeSpecRefusal refusal;
    std::string first_text;
    std::string second_text;
};

TEST(TimeSpecParse, refused_texts_give_their_reason_and_the_dates_as_typed) {
    using R = TimeSpecRefusal;
    // The rows also fix which reason wins when several could apply. In a range a malformed second
    // date gives invalid_format but keeps the first date, and two future dates give first_later. A
    // second date before 1980 gives before_1980, not order. Equal days are refused as order even
    // when the years are typed differently, as in 91 and 1991. The string built with a length of 3
    // keeps its zero byte, which a plain literal would lose.
    const RefusedCase cases[] = {
        {"+1000", R::invalid_format, "", ""},  // five characters
        {"=1000", R::invalid_format, "", ""},
        {"+", R::invalid_format, "", ""},
        {"=", R::invalid_format, "", ""},
        {"=12a", R::invalid_format, "", ""},
        {"+-1", R::invalid_format, "", ""},
        {"+ 1", R::invalid_format, "", ""},
        {"10-01-91", R::invalid_format, "", ""},  // a first date with no separators
        {">10/01/91/", R::invalid_format, "", ""},
        {">10/01", R::invalid_format, "", ""},
        {">", R::invalid_format, "", ""},
        {"10/01/91", R::invalid_format, "", ""},  // no "-"
        {">10/x1/91", R::invalid_format, "", ""},
        {">10/01/91-10/15/91", R::invalid_format, "", ""},
        {"10/0a/91-10/15/91", R::invalid_format, "", ""},
        {"10/01/91-10/15", R::invalid_format, "10/01/91", ""},
        {"10/01/91-", R::invalid_format, "10/01/91", ""},
        {"10/01/91-1a/15/91", R::invalid_format, "10/01/91", ""},
        {">123/01/91", R::invalid_format, "", ""},  // past the month's two digits
        {">10/001/91", R::invalid_format, "", ""},
        {">10/01/1234567", R::invalid_format, "", ""},
        {" +1", R::invalid_format, "", ""},
        {"*", R::invalid_format, "", ""},
        {"\x1b", R::invalid_format, "", ""},
        {std::string("+1\0", 3), R::invalid_format, "", ""},
        {">02/29/91", R::first_invalid, "02/29/91", ""},
        {"<02/29/91", R::first_invalid, "02/29/91", ""},
        {">02/29/2100", R::first_invalid, "02/29/2100", ""},
        {">13/01/91", R::first_invalid, "13/01/91", ""},
        {">00/01/91", R::first_invalid, "00/01/91", ""},
        {">//91", R::first_invalid, "//91", ""},  // empty fields count as 0
        {">01/01/10000", R::first_invalid, "01/01/10000", ""},
        // Only the first 11 characters of a date are kept for the message.
        {">02/29/001991", R::first_invalid, "02/29/00199", ""},
        {">01/15/79", R::before_1980, "01/15/79", ""},
        {">01/15/1979", R::before_1980, "01/15/1979", ""},
        {">01/15/", R::before_1980, "01/15/", ""},
        // A full year before 1900 is before 1980, not a reduced year far ahead.
        {">01/01/1899", R::before_1980, "01/01/1899", ""},
        {">01/01/1000", R::before_1980, "01/01/1000", ""},
        {"<12/31/1979", R::before_1980, "12/31/1979", ""},
        {"10/01/91-01/01/1899", R::before_1980, "10/01/91", "01/01/1899"},
        {">06/10/2026", R::first_later, "06/10/2026", ""},
        {"<06/10/2026", R::first_later, "06/10/2026", ""},
        {"06/10/2026-06/11/2026", R::first_later, "06/10/2026", ""},
        {"02/29/91-10/01/91", R::first_invalid, "02/29/91", ""},
        {"01/15/79-10/01/91", R::before_1980, "01/15/79", ""},
        {"10/01/91-01/15/79", R::before_1980, "10/01/91", "01/15/79"},
        {"10/01/91-02/29/91", R::second_invalid, "10/01/91", "02/29/91"},
        {"10/01/91-02/29/001991", R::second_invalid, "10/01/91", "02/29/001991"},
        {"06/01/2026-06/10/2026", R::second_later, "06/01/2026", "06/10/2026"},
        {"10/15/91-10/01/91", R::order, "10/15/91", "10/01/91"},
        {"10/01/91-10/01/91", R::order, "10/01/91", "10/01/91"},
        {"10/01/91-10/01/1991", R::order, "10/01/91", "10/01/1991"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.text);
        const TimeSpecParse parse = time_spec_parse(c.text, TODAY);
        EXPECT_EQ(parse.refusal, c.refusal)
            << refusal_name(parse.refusal) << " instead of " << refusal_name(c.refusal);
        EXPECT_EQ(parse.first_text, c.first_text);
        EXPECT_EQ(parse.second_text, c.second_text);
        EXPECT_EQ(parse.filter.time_filter_on, 0);
        EXPECT_EQ(parse.filter.today, TODAY);
        EXPECT_EQ(parse.filter.after + parse.filter.before + parse.filter.range, 0)
            << "a refused text sets no form";
    }
}

TEST(TimeSpecParse, a_date_is_invalid_exactly_when_validate_date_says_so) {
    // With today at the end of 9999 no year in the list can be refused as later, and none lies
    // before 1980, so validity alone decides the outcome.
    const int far_today = day_number(12, 31, 8099);
    // The list mixes leap years such as 1992, 2000 and 2400 with 2100, which is divisible by 4 but
    // not a leap year.
    const int years[] = {80, 91, 92, 99, 1980, 1992, 2000, 2001, 2024, 2100, 2400, 9999};
    int compared = 0;
    for (const int y : years) {
        // Months run from 0 to 13 and days from 0 to 32, one step past the valid range at both
        // ends.
        for (int m = 0; m <= 13; ++m) {
            for (int d = 0; d <= 32; ++d) {
                std::string text(1, '>');
                text += std::to_string(m) + "/" + std::to_string(d) + "/" + std::to_string(y);
                // Two-digit years are widened the way the parser reads them, since validate_date
                // is given the full year.
                const int full_year = y < 100 ? 1900 + y : y;
                const bool valid = validate_date(full_year, m, d) == 0;
                const TimeSpecParse parse = time_spec_parse(text, far_today);
                EXPECT_EQ(parse.refusal,
                          valid ? TimeSpecRefusal::none : TimeSpecRefusal::first_invalid)
                    << text;
                // The calendar conversion has no defined result for a month of 0 or 13, so the day
                // is compared only for valid dates.
                if (valid) {
                    EXPECT_EQ(parse.filter.first_day,
                              reference_day(full_year, static_cast<unsigned>(m),
                                            static_cast<unsigned>(d)))
                        << text;
                }
                ++compared;
            }
        }
    }
    // 12 years, 14 months and 33 days make 5544 texts. The 12 has to follow the length of the year
    // list.
    EXPECT_EQ(compared, 12 * 14 * 33);
}

TEST(DayNumber, counts_every_day_from_1980_to_2107_as_the_calendar_does) {
    EXPECT_EQ(day_number(1, 1, 80), 1);
    EXPECT_EQ(day_number(2, 29, 80), 60);
    EXPECT_EQ(day_number(3, 1, 80), 61);
    EXPECT_EQ(day_number(12, 31, 99), reference_day(1999, 12, 31));
    EXPECT_EQ(day_number(2, 29, 100), reference_day(2000, 2, 29));
    EXPECT_EQ(day_number(2, 28, 200), reference_day(2100, 2, 28));
    EXPECT_EQ(day_number(3, 1, 200), reference_day(2100, 3, 1)) << "2100 has no 29 February";
    // 120 years of 365 days plus 30 leap days make 43830 days before 2100; January and February
    // add 59, and counting from 1 gives 43890.
    EXPECT_EQ(day_number(3, 1, 200), 43890);

    int mismatches = 0;
    // 2107 is the last year a DOS file date can hold, 1980 plus the 127 of its seven year bits.
    // The end day is included.
    for (sys_days d = sys_days{1980y / 1 / 1}; d <= sys_days{2107y / 12 / 31}; d += days{1}) {
        const year_month_day date{d};
        const int expected = static_cast<int>((d - sys_days{1980y / 1 / 1}).count()) + 1;
        // The calendar's month and day convert explicitly to unsigned only, hence the double cast.
        const int got = day_number(static_cast<int>(static_cast<unsigned>(date.month())),
                                   static_cast<int>(static_cast<unsigned>(date.day())),
                                   static_cast<int>(date.year()) - 1900);
        // The count goes up only when the days differ. Every mismatch is counted, but just the
        // first five are printed, so one wrong leap rule does not flood the log.
        if (got != expected && ++mismatches <= 5) {
            ADD_FAILURE() << static_cast<int>(date.year()) << "-"
                          << static_cast<unsigned>(date.month()) << "-"
                          << static_cast<unsigned>(date.day()) << ": " << got << " instead of "
                          << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// The bytes of a text, escaped, so a failure shows what was parsed.
std::string shown(const std::string& text) {
    std::string out;
    // Reading the bytes as unsigned keeps those from 0x80 up positive, so they print as two hex
    // digits instead of a sign-extended number.
    for (const unsigned char c : text) {
        // The backslash is escaped too; otherwise a typed backslash followed by x1b would look the
        // same as the single byte 0x1b.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out;
}

// Texts near the grammar, mutated the way a fuzzer would: bytes replaced,
// inserted, dropped, slices repeated, seeds spliced.
class TextMaker {
  public:
    explicit TextMaker(std::uint32_t seed) : rng_(seed) {}

    std::string next() {
        // About one text in four is built from scratch; the rest start from a seed and take one to
        // three mutations, which keeps many of them close to valid.
        if (below(4) == 0) return random_text();
        std::string text = SEEDS[below(std::size(SEEDS))];
        const int mutations = 1 + static_cast<int>(below(3));
        for (int i = 0; i < mutations; ++i)
            mutate(text);
        return text;
    }

  private:
    // The seeds lie on or next to the forms and refusals the last test insists on reaching, such
    // as a reversed range or a date one day after TODAY. Random bytes alone would seldom get
    // there.
    static constexpr const char* SEEDS[] = {
        "+0",
        "=0",
        "+999",
        "=12",
        ">10/01/91",
        "<10/01/91",
        ">10:01/91",
        ">02/29/2000",
        ">01/15/79",
        ">06/10/2026",
        "10/01/91-10/15/91",
        "10/15/91-10/01/91",
        "10/01/91-02/29/91",
        "06/01/2026-06/10/2026",
        "01/01/80-12/31/1999-x",
        "",
    };
    static constexpr char NEAR[] = "0123456789/\\:-+=<>";

    // n must not be 0. The generator's sequence is fixed by the standard and the remainder is
    // plain arithmetic, while the library's distributions may differ between implementations.
    std::uint32_t below(std::size_t n) { return static_cast<std::uint32_t>(rng_() % n); }

    char byte() {
        if (below(4) == 0) return static_cast<char>(below(256));
        // Leaves out the terminating zero of the array. A zero byte can still come from the line
        // above.
        return NEAR[below(sizeof NEAR - 1)];
    }

    std::string random_text() {
        std::string text;
        // Lengths run from 0 to 30, so an empty text is possible.
        const std::size_t length = below(31);
        for (std::size_t i = 0; i < length; ++i)
            text += byte();
        return text;
    }

    void mutate(std::string& text) {
        // The position may equal the size, which means the end of the text. Inserting, taking a
        // slice and resizing accept that, while replacing and erasing a byte check for it first.
        const std::size_t at = text.empty() ? 0 : below(text.size() + 1);
        switch (below(6)) {
            case 0:
                if (at < text.size()) text[at] = byte();
                break;
            case 1:
                text.insert(at, 1, byte());
                break;
            case 2:
                if (at < text.size()) text.erase(at, 1);
                break;
            case 3:
                // substr returns a separate string, so the text is not read while it is being
                // changed. Near the end the slice is shorter than asked for, or empty.
                text.insert(at, text.substr(at, below(4)));
                break;
            case 4:
                // at is never above the size, so this only cuts the text short.
                text.resize(at);
                break;
            default:
                text += SEEDS[below(std::size(SEEDS))];
                break;
        }
    }

    std::mt19937 rng_;
};

TEST(TimeSpecParse, every_text_keeps_the_parser_promises) {
    constexpr int TEXTS = 5000;
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    TextMaker maker(19911001);
    std::map<std::string, int> outcomes;  // refusal or form, for today
    int failures = 0;
    for (int i = 0; i < TEXTS; ++i) {
        const std::string text = maker.next();
        for (const int today : time_spec_check_todays()) {
            const std::string broken = time_spec_parse_broken(text, today);
            // Failures are counted per text and today, and only the first ten are printed.
            if (!broken.empty() && ++failures <= 10) {
                ADD_FAILURE() << "\"" << shown(text) << "\" today " << today << ": " << broken;
            }
        }
        // A parse of its own for the tally, because the seeds are written around TODAY.
        const TimeSpecParse parse = time_spec_parse(text, TODAY);
        const TimeFilter& f = parse.filter;
        // A refused text has no form flag set and would read as empty here; the tally uses the
        // refusal's name for it instead.
        const char* form = f.relative ? "relative"
                           : f.after  ? "after"
                           : f.before ? "before"
                           : f.range  ? "range"
                                      : "empty";
        ++outcomes[parse.refusal == TimeSpecRefusal::none ? form : refusal_name(parse.refusal)];
    }
    EXPECT_EQ(failures, 0);
    // The texts reach every form and every refusal, or the check proves little.
    for (const char* outcome :
         {"relative", "after", "before", "range", "empty", "invalid_format", "first_invalid",
          "first_later", "before_1980", "second_invalid", "second_later", "order"}) {
        // Looking up a missing key adds it with a count of 0, so an outcome that no text reached
        // fails here.
        EXPECT_GT(outcomes[outcome], 0) << outcome;
    }
}

}  // namespace
