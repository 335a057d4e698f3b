// CDate: reading, day numbers, days of the week and the twenty styles.
#include "db/CDate.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Ymd {
    int month, day, year;
};

::testing::AssertionResult holds(const CDate& date, int month, int day, int year) {
    // Compares all three parts and, on a mismatch, prints what the date holds next to what was
    // wanted, so a failing table row names itself.
    if (date.month() == month && date.day() == day && date.year() == year) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "holds " << date.month() << "/" << date.day() << "/" << date.year()
                                         << ", expected " << month << "/" << day << "/" << year;
}

// Builds a date only through setDate, so these checks see that method's year window and its lack
// of range checks rather than the text reader's rules.
CDate dateOf(int month, int day, int year) {
    CDate date;
    date.setDate(month, day, year);
    return date;
}

// The civil (Gregorian) day of the week, 0 Sunday, worked out independently.
int civilDayOfWeek(int year, int month, int day) {
    // One offset per month, January first, each a weekday shift.
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as months of the year before, so the leap-day terms for the
    // current year apply only from March on.
    if (month < 3) year -= 1;
    // For 25 December 2006: 2006 + 501 - 20 + 5 + offsets[11] (4) + 25 = 2521, and 2521 % 7 = 1, a
    // Monday, as the day-number test expects.
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

int civilMonthLength(int year, int month) {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 is a leap year, while 1900 and 2100 are not; the walk over the civil calendar uses this
    // to step through both ends of its range.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

}  // namespace

TEST(DbDate, ReadsTexts) {
    struct Case {
        const char* text;
        Ymd expected;
    };
    // Each row pins one reading rule: two-digit years go through the window (49 to 2049, 50 to
    // 1950), year-first text skips range checks, absent or empty text gives the null date, and a
    // bare run of digits is read by its length as yyyymmdd or yymmdd.
    const Case cases[] = {
        {"2006-12-25", {12, 25, 2006}},
        {"12/25/06", {12, 25, 2006}},
        {"12-25-06", {12, 25, 2006}},
        {"1/5/49", {1, 5, 2049}},
        {"1/5/50", {1, 5, 1950}},
        {"1/5/1999", {1, 5, 1999}},
        {"1/31/-5", {1, 31, 2000}},  // every "-" is a separator: no negative year here
        {"2006-13-45", {13, 45, 2006}},  // year first: no range check
        {"0049-01-01", {1, 1, 2049}},
        {"0000-00-00", {0, 0, 0}},
        {"", {0, 0, 0}},
        {nullptr, {0, 0, 0}},
        {"06-12-25", {6, 12, 2025}},  // dashes elsewhere: month first
        {" 12/25/2006", {12, 25, 2006}},
        {"12/25/2006 and then more", {12, 25, 2006}},
        {"12/25/          2006", {12, 25, 2000}},  // only the first 16 characters count
        {"12/25/99999999999", {12, 25, INT_MAX}},   // too many digits saturate
        // Digits only: yyyymmdd and yymmdd.
        {"20061225", {12, 25, 2006}},
        {"061225", {12, 25, 2006}},
        {"991231", {12, 31, 1999}},
        {"000229", {2, 29, 2000}},
    };
    for (const Case& c : cases) {
        // Streaming a null char pointer is not allowed, so an absent text is printed as a word.
        EXPECT_TRUE(holds(CDate(c.text), c.expected.month, c.expected.day, c.expected.year))
            << "text: " << (c.text ? c.text : "(absent)");
    }
}

TEST(DbDate, UnreadableTextsGiveTodayOrPartOfIt) {
    struct Case {
        const char* text;
        int keptMonth;  // 0: all of today's date
    };
    // Unreadable text gives today's date; when only the day is bad, as in 12/40/2006 or 3-99-2006,
    // the month read from the text stays and the day and year come from today.
    const Case cases[] = {
        {"13/01/2006", 0}, {"0/1/2006", 0},   {"12/25", 0},    {"12", 0},      {"garbage", 0},
        {"2006-1-5", 0},   {"20061325", 0},   {"12252006", 0}, {"061232", 0},  {"12/40/2006", 12},
        {"12/0/2006", 12}, {"3-99-2006", 3},
    };
    // Today is read before and after the texts are parsed; a change of day between the two reads
    // means midnight passed and the expected date is unknown, so the round runs again, at most
    // three times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        platform::LocalTime before = platform::localNow();
        std::vector<CDate> read;
        for (const Case& c : cases) read.emplace_back(c.text);
        platform::LocalTime after = platform::localNow();
        if (before.day != after.day) continue;  // midnight passed in between: again
        for (size_t i = 0; i < read.size(); ++i) {
            int month = cases[i].keptMonth ? cases[i].keptMonth : before.month;
            EXPECT_TRUE(holds(read[i], month, before.day, before.year)) << "text: " << cases[i].text;
        }
        return;
    }
    FAIL() << "the date kept changing";
}

// The year window applies only when month and day are both non-zero; a zero part keeps the year as
// given, and out-of-range parts such as 13/45 stay untouched.
TEST(DbDate, SetDateNormalizesTheYearOnlyForAFullDate) {
    EXPECT_TRUE(holds(dateOf(1, 5, 49), 1, 5, 2049));
    EXPECT_TRUE(holds(dateOf(0, 5, 49), 0, 5, 49));
    EXPECT_TRUE(holds(dateOf(1, 0, 49), 1, 0, 49));
    EXPECT_TRUE(holds(dateOf(13, 45, 2006), 13, 45, 2006));
}

TEST(DbDate, NormalizeYearWindow) {
    // 0 to 49 become 2000 to 2049 and 50 to 99 become 1950 to 1999; negative years and years of
    // three or more digits stay as they are.
    const int cases[][2] = {{-1, -1},   {0, 2000},   {1, 2001},     {49, 2049},  {50, 1950},
                            {99, 1999}, {100, 100},  {1999, 1999},  {2006, 2006}};
    for (const auto& c : cases) EXPECT_EQ(CDate::normalizeYear(c[0]), c[1]) << c[0];
}

TEST(DbDate, DayNumbersAndDaysOfTheWeek) {
    struct Case {
        Ymd date;
        int dayNumber;
        int dayOfWeek;
    };
    // The two numbers differ by the days between the dates: 2000 to 2005 hold 2192 days and 25
    // December lies 358 days after 1 January 2006, so 730120 + 2550 = 732670, and 2550 % 7 = 2
    // moves Saturday (6) to Monday (1).
    const Case cases[] = {
        {{1, 1, 2000}, 730120, 6},
        {{12, 25, 2006}, 732670, 1},
        {{0, 0, 0}, 0, 0},
        {{12, 25, 6}, 732670, 1},  // the year goes through the window
    };
    for (const Case& c : cases) {
        CDate date = dateOf(c.date.month, c.date.day, c.date.year);
        EXPECT_EQ(date.dayNumber(), c.dayNumber) << c.date.month << "/" << c.date.day << "/" << c.date.year;
        EXPECT_EQ(date.dayOfWeek(), c.dayOfWeek) << c.date.month << "/" << c.date.day << "/" << c.date.year;
    }
    CDate fromNumber;
    fromNumber.setDayNumber(732670);
    EXPECT_TRUE(holds(fromNumber, 12, 25, 2006));
    fromNumber.setDayNumber(0);
    EXPECT_TRUE(fromNumber.isNull());
}

TEST(DbDate, AgreesWithTheCivilCalendarFromMarch1900ToFebruary2100) {
    // Starts at 1 March 1900, after the day the two calendars disagree on, and takes the class's
    // own number for it, so the walk checks that each later day is exactly one more.
    int year = 1900, month = 3, day = 1;
    int expected = dateOf(month, day, year).dayNumber();
    while (!(year == 2100 && month == 3)) {
        CDate date = dateOf(month, day, year);
        // ASSERT stops at the first bad day instead of reporting tens of thousands of follow-on
        // failures.
        ASSERT_EQ(date.dayNumber(), expected) << month << "/" << day << "/" << year;
        ASSERT_EQ(date.dayOfWeek(), civilDayOfWeek(year, month, day)) << month << "/" << day << "/" << year;
        CDate back;
        back.setDayNumber(expected);
        ASSERT_TRUE(holds(back, month, day, year));
        ++expected;
        // Steps to the next civil date with the Gregorian month lengths, independently of the
        // class.
        if (++day > civilMonthLength(year, month)) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
}

TEST(DbDate, February1900HasTwentyNineDaysAndEarlierWeekdaysDiffer) {
    int feb28 = dateOf(2, 28, 1900).dayNumber();
    // Here 29 February 1900 exists between 28 February and 1 March, so the day numbers run on
    // without a gap and every weekday before March 1900 is one behind the civil one.
    EXPECT_EQ(dateOf(2, 29, 1900).dayNumber(), feb28 + 1);
    EXPECT_EQ(dateOf(3, 1, 1900).dayNumber(), feb28 + 2);
    CDate back;
    back.setDayNumber(feb28 + 1);
    EXPECT_TRUE(holds(back, 2, 29, 1900));
    // 28 February 1900 was a Wednesday; in this calendar it is a Tuesday.
    EXPECT_EQ(dateOf(2, 28, 1900).dayOfWeek(), 2);
    EXPECT_EQ(civilDayOfWeek(1900, 2, 28), 3);
}

TEST(DbDate, EveryStyleForOneDateAndForTheNullDate) {
    struct Case {
        int style;
        const char* christmas2006;
        const char* nullDate;
    };
    const Case cases[] = {
        {-1, "12-25-2006", ""},
        {0, "~~????", "~~????"},
        {1, "Monday, December 25th, 2006", ""},
        {2, "25 December 2006", ""},
        {3, "12-25-2006", ""},
        {4, "~~????", "~~????"},
        {5, "~~????", "~~????"},
        {6, "2006-12-25", ""},
        {7, "date( 2006,12,25 )", ""},
        {8, "December 25th, 2006", ""},
        {9, "{d'2006-12-25'}", ""},
        {10, "December 2006", ""},
        {11, "Monday", ""},
        {12, "December", ""},
        {13, "25-Dec-2006", ""},
        {14, "~~????", "~~????"},
        {15, "25", "00"},
        {16, "12", "00"},
        {17, "2006", "0"},
        {18, "25th", "0th"},
        {19, "25", "0"},
        {20, "12", "0"},
        {21, "~~????", "~~????"},
        {-2, "~~????", "~~????"},
    };
    CDate christmas("2006-12-25");
    CDate null("");
    for (const Case& c : cases) {
        EXPECT_EQ(christmas.format(c.style), c.christmas2006) << "style " << c.style;
        EXPECT_EQ(null.format(c.style), c.nullDate) << "style " << c.style;
    }
}

TEST(DbDate, PaddedStylesForASingleDigitDate) {
    // Day 5 and month 3 show where two-digit padding applies: styles 13, 9, 7 and 3 pad, while the
    // long style 1 writes the day without padding.
    CDate date("3/5/2007");
    EXPECT_EQ(date.format(13), "05-Mar-2007");
    EXPECT_EQ(date.format(9), "{d'2007-03-05'}");
    EXPECT_EQ(date.format(7), "date( 2007,03,05 )");
    EXPECT_EQ(date.format(3), "03-05-2007");
    EXPECT_EQ(date.format(1), "Monday, March 5th, 2007");
}

TEST(DbDate, DefaultStyleIsClassWideAndResetByReading) {
    CDate date("2006-12-25");
    // The default style is shared by every CDate, so setting it changes what a date made earlier
    // prints.
    CDate::setDefaultStyle(9);
    EXPECT_EQ(date.format(-1), "{d'2006-12-25'}");
    // Reading any text sets the default back to style 3.
    CDate other("1/1/2000");
    EXPECT_EQ(date.format(-1), "12-25-2006");
    CDate::setDefaultStyle(-1);  // no entry of its own: no endless lookup either
    EXPECT_EQ(date.format(-1), "~~????");
    CDate::setDefaultStyle(99);
    EXPECT_EQ(date.format(-1), "~~????");
    // Puts the shared default back for the tests that run after this one in the same process.
    CDate::setDefaultStyle(3);
}

TEST(DbDate, MonthsWithoutANameAndDaysBeforeYearOne) {
    CDate odd("2006-13-45");
    // Month 13 has no name, so every style that writes a month name or abbreviation gives the
    // unknown marker, while the numeric styles print 13 as it is.
    for (int style : {1, 2, 8, 10, 12, 13}) EXPECT_EQ(odd.format(style), "~~????") << "style " << style;
    EXPECT_EQ(odd.format(9), "{d'2006-13-45'}");
    EXPECT_EQ(odd.format(3), "13-45-2006");
    EXPECT_EQ(odd.format(20), "13");

    CDate early;
    // Even a day number far before the first day yields a weekday in 0 to 6 and a name for it.
    early.setDayNumber(-1000);
    EXPECT_GE(early.dayOfWeek(), 0);
    EXPECT_LE(early.dayOfWeek(), 6);
    EXPECT_NE(early.format(11), "");
    CDate huge("12/25/99999999999");
    // A year saturated at INT_MAX gives a day number saturated at INT_MAX too.
    EXPECT_EQ(huge.dayNumber(), INT_MAX);
}

TEST(DbDate, OrdinalSuffixes) {
    // 11, 12 and 13 take th; otherwise a last digit of 1, 2 or 3 picks st, nd or rd, and zero and
    // negatives take th.
    const std::pair<int, const char*> cases[] = {{0, "th"},  {1, "st"},  {2, "nd"},  {3, "rd"},  {4, "th"},
                                                 {11, "th"}, {12, "th"}, {13, "th"}, {21, "st"}, {22, "nd"},
                                                 {23, "rd"}, {24, "th"}, {31, "st"}, {32, "th"}, {-1, "th"}};
    for (const auto& c : cases) EXPECT_EQ(CDate::ordinalSuffix(c.first), c.second) << c.first;
}

TEST(DbDate, TodayIsTheLocalDate) {
    // The same guard as for unreadable texts: the result is compared only when no midnight fell
    // between the two clock reads.
    for (int attempt = 0; attempt < 3; ++attempt) {
        platform::LocalTime before = platform::localNow();
        CDate date;
        date.today();
        platform::LocalTime after = platform::localNow();
        if (before.day != after.day) continue;
        EXPECT_TRUE(holds(date, before.month, before.day, before.year));
        return;
    }
    FAIL() << "the date kept changing";
}
