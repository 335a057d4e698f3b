/*
 * Turns date text into a month, day and year and writes them back as text in numbered styles. read
 * tries yyyy-mm-dd first, then six or eight bare digits, then month/day/year separated by "/" or
 * "-", and falls back to today's local date where a digits-only or separated text cannot be read.
 * dayNumber and setDayNumber convert between the triple and a day count with the same constants,
 * each undoing the other. format builds composite styles by calling itself with simple ones such
 * as 8, 17 and 18. defaultStyle_ is static and shared by every object, and each construction sets
 * it back to 3.
 */
#include "db/CDate.h"

#include "platform/clock.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Returned for a style without an entry, and for a month-naming style whose month is outside
// 1..12.
const char kNoStyle[] = "~~????";

// Only this many leading characters of a separated text are read; anything after them is ignored.
constexpr size_t kSeparatedReadLimit = 16;

// Whole-number results of the day arithmetic, kept inside 32 bits whatever was stored.
int32_t toInt32(double value) {
    // NaN fails this comparison too, so it maps to the minimum; values in range are truncated
    // toward zero by the cast.
    if (!(value > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer at the start: blanks skipped, an optional sign, digits up to the
// first non-digit; no digits give 0. Too many digits saturate instead of overflowing.
int32_t readInteger(const char* text) {
    while (isBlank(*text)) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    int64_t value = 0;
    for (; isDigit(*text); ++text) {
        value = value * 10 + (*text - '0');
        // Held one above the maximum so that further digits cannot grow it: "99999999999" gives
        // the maximum, and "-99999999999" gives the minimum through toInt32.
        if (value > std::numeric_limits<int32_t>::max()) value = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    }
    return toInt32(static_cast<double>(negative ? -value : value));
}

int32_t readDigits(const std::string& text, size_t at, size_t count) {
    return readInteger(text.substr(at, count).c_str());
}

bool allDigits(const std::string& text) {
    for (char c : text) {
        if (!isDigit(c)) return false;
    }
    return true;
}

bool isMonth(int32_t month) { return month >= 1 && month <= 12; }
bool isDayOfMonth(int32_t day) { return day >= 1 && day <= 31; }

std::string padded(int32_t value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, static_cast<int>(value));
    return text;
}

std::string plain(int32_t value) { return std::to_string(value); }

const char* monthName(int32_t month) { return isMonth(month) ? kMonthNames[month - 1] : nullptr; }

}  // namespace

int CDate::defaultStyle_ = 3;

CDate::CDate(const char* text) {
    read(text);
    // Runs on every construction, so it also undoes a default style that setDefaultStyle set for
    // all objects earlier.
    setDefaultStyle(3);
}

void CDate::read(const char* text) {
    if (text == nullptr || *text == '\0') {
        setDayNumber(0);
        return;
    }
    std::string value(text);
    // The order matters: "2024-03-15" reaching readSeparated would read 2024 as a month and give
    // today.
    if (readDashedYearFirst(value)) return;
    if (readDigitsOnly(value)) return;
    readSeparated(value);
}

// yyyy-mm-dd, taken as it stands.
bool CDate::readDashedYearFirst(const std::string& text) {
    if (text.size() < 8 || text[4] != '-' || text[7] != '-') return false;
    const char* c = text.c_str();
    // Each field is read up to its next non-digit, so "2024-03-15" gives setDate(3, 15, 2024); an
    // eight-character text ends at index 8 and its day reads as 0.
    setDate(readInteger(c + 5), readInteger(c + 8), readInteger(c));
    return true;
}

// yyyymmdd or yymmdd; a month or day that cannot be gives today, as an unreadable
// separated text does.
bool CDate::readDigitsOnly(const std::string& text) {
    if ((text.size() != 8 && text.size() != 6) || !allDigits(text)) return false;
    // Eight digits give a four-digit year and six digits a two-digit one: "240315" reads 24, 3 and
    // 15, and setDate turns 24 into 2024.
    size_t yearDigits = text.size() - 4;
    int32_t year = readDigits(text, 0, yearDigits);
    int32_t month = readDigits(text, yearDigits, 2);
    int32_t day = readDigits(text, yearDigits + 2, 2);
    if (!isMonth(month) || !isDayOfMonth(day)) {
        today();
        return true;
    }
    setDate(month, day, year);
    return true;
}

// m/d/y with "/" or "-"; what cannot be read falls back to today's date.
void CDate::readSeparated(const std::string& text) {
    std::string copy = text.substr(0, kSeparatedReadLimit);
    for (char& c : copy) {
        if (c == '-') c = '/';
    }
    int32_t month = readInteger(copy.c_str());
    size_t first = copy.find('/');
    if (!isMonth(month) || first == std::string::npos) {
        today();
        return;
    }
    int32_t day = readInteger(copy.c_str() + first + 1);
    if (!isDayOfMonth(day)) {
        // An impossible day keeps the month that was read but takes today's day and year:
        // "5/40/24" becomes May with today's day of the month.
        today();
        setDate(month, day_, year_);
        return;
    }
    size_t second = copy.find('/', first + 1);
    if (second == std::string::npos) {
        today();
        return;
    }
    // "3/7/99" gives March 7, 1999.
    setDate(month, day, normalizeYear(readInteger(copy.c_str() + second + 1)));
}

void CDate::setDate(int32_t month, int32_t day, int32_t year) {
    // A zero month or day leaves the year raw, so (0, 0, 0) stays the null date that isNull checks
    // for.
    if (month != 0 && day != 0) year = normalizeYear(year);
    month_ = month;
    day_ = day;
    year_ = year;
}

void CDate::setDayNumber(int32_t dayNumber) {
    if (dayNumber == 0) {
        month_ = day_ = year_ = 0;
        return;
    }
    // Inverse of dayNumber: the two factors are the reciprocals of 365.25 and 30.6001. Day number
    // 730180 gives k = 730623, d = 2000, e = 730500, g = 4, so month 3, day 1, year 2000.
    double k = static_cast<double>(dayNumber) + 443.0;
    double d = std::floor((k - 122.1) * 0.0027378507871321013);
    double e = std::floor(d * 365.25);
    double g = std::floor((k - e) * 0.03267963176590926);
    double month = g < 14 ? g - 1 : g - 13;
    day_ = toInt32(k - e - std::floor(g * 30.6001));
    month_ = toInt32(month);
    year_ = toInt32(month < 3 ? d + 1 : d);
}

void CDate::today() {
    platform::LocalTime now = platform::localNow();
    month_ = now.month;
    day_ = now.day;
    year_ = now.year;
}

int32_t CDate::dayNumber() const {
    if (isNull()) return 0;
    double year = normalizeYear(year_);
    double month = month_;
    // January and February count as months 13 and 14 of the previous year, so the leap day falls
    // at the end of the counted year; March 1, 2000 gives 730500 + 122 + 1 - 443 = 730180.
    if (month_ > 2) {
        month += 1;
    } else {
        month += 13;
        year -= 1;
    }
    return toInt32(std::floor(365.25 * year) + std::floor(30.6001 * month) + day_ - 443);
}

int CDate::dayOfWeek() const {
    // Kept in 0..6 for day numbers below zero too, so that a name always exists.
    return static_cast<int>(((dayNumber() % 7) + 7) % 7);
}

std::string CDate::format(int style) const {
    if (style == -1) style = defaultStyle_;
    bool nameStyle = style == 1 || style == 2 || style == 8 || style == 10 || style == 12 || style == 13;
    bool emptyWhenNull = (style >= 1 && style <= 13) && style != 4 && style != 5;
    if (emptyWhenNull && isNull()) return "";
    // A month without a name has no text in the styles that name it.
    if (nameStyle && monthName(month_) == nullptr) return kNoStyle;

    switch (style) {
        case 1:
            // March 1, 2000 gives "Wednesday, March 1st, 2000", since 730180 % 7 is 3.
            return std::string(kDayNames[dayOfWeek()]) + ", " + format(8);
        case 2:
            return format(19) + " " + monthName(month_) + " " + format(17);
        case 3:
            return padded(month_, 2) + "-" + padded(day_, 2) + "-" + padded(year_, 4);
        case 6:
            return padded(year_, 4) + "-" + padded(month_, 2) + "-" + padded(day_, 2);
        case 7:
            return "date( " + padded(year_, 4) + "," + padded(month_, 2) + "," + padded(day_, 2) + " )";
        case 8:
            return std::string(monthName(month_)) + " " + format(18) + ", " + format(17);
        case 9:
            return "{d'" + format(6) + "'}";
        case 10:
            return std::string(monthName(month_)) + " " + format(17);
        case 11:
            return kDayNames[dayOfWeek()];
        case 12:
            return monthName(month_);
        case 13:
            // March 1, 2000 gives "01-Mar-2000".
            return format(15) + "-" + std::string(monthName(month_)).substr(0, 3) + "-" + format(17);
        case 15:
            return padded(day_, 2);
        case 16:
            return padded(month_, 2);
        case 17:
            return plain(year_);
        case 18:
            return plain(day_) + ordinalSuffix(day_);
        case 19:
            return plain(day_);
        case 20:
            return plain(month_);
        default:
            return kNoStyle;
    }
}

void CDate::setDefaultStyle(int style) { defaultStyle_ = style; }

int32_t CDate::normalizeYear(int32_t year) {
    if (year >= 0 && year <= 49) return year + 2000;
    if (year >= 50 && year <= 99) return year + 1900;
    return year;
}

std::string CDate::ordinalSuffix(int32_t day) {
    // Only the listed days get "st", "nd" or "rd"; 11, 12 and 13 fall through to "th".
    switch (day) {
        case 1:
        case 21:
        case 31:
            return "st";
        case 2:
        case 22:
            return "nd";
        case 3:
        case 23:
            return "rd";
        default:
            return "th";
    }
}
