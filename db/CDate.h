// A calendar date (month, day, year) read from the texts put into statement values,
// written back in one of twenty numbered styles. Every fourth year is a leap year.
#pragma once
#include <cstdint>
#include <string>

class CDate {
public:
    // Reads the date from text (absent or empty: the null date) and resets the
    // default style to 3.
    explicit CDate(const char* text = nullptr);

    // Stores the values as given; the year goes through normalizeYear when month and
    // day are both non-zero.
    void setDate(int32_t month, int32_t day, int32_t year);
    // 0 gives the null date.
    void setDayNumber(int32_t dayNumber);
    // The local calendar date of now.
    void today();

    int32_t dayNumber() const;  // 0 for the null date
    int dayOfWeek() const;      // 0 Sunday ... 6 Saturday
    bool isNull() const { return month_ == 0 && day_ == 0 && year_ == 0; }
    int32_t month() const { return month_; }
    int32_t day() const { return day_; }
    int32_t year() const { return year_; }

    // Style -1 is the default style; a style without an entry writes "~~????".
    std::string format(int style) const;

    static void setDefaultStyle(int style);
    // 0..49 -> 2000..2049, 50..99 -> 1950..1999, anything else unchanged.
    static int32_t normalizeYear(int32_t year);
    // "st", "nd", "rd" or "th".
    static std::string ordinalSuffix(int32_t day);

private:
    void read(const char* text);
    bool readDashedYearFirst(const std::string& text);
    bool readDigitsOnly(const std::string& text);
    void readSeparated(const std::string& text);

    int32_t month_ = 0;
    int32_t day_ = 0;
    int32_t year_ = 0;

    static int defaultStyle_;
};
