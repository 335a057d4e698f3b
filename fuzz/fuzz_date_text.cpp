// CDate read from a statement value's text, then written in every style; and dates set
// from raw numbers (month, day, year, day number) from the same input.
#include "fuzz_support.h"
#include "db/CDate.h"

#include <cstring>
#include <string>

using fuzzsupport::check;

namespace {

void writeEveryStyle(const CDate& date) {
    for (int style = -1; style <= 21; ++style) date.format(style);
    int weekday = date.dayOfWeek();
    check(weekday >= 0 && weekday <= 6, "the day of the week is 0 to 6");
}

int32_t numberAt(const uint8_t* data, size_t size, size_t at) {
    uint32_t n = 0;
    for (size_t i = 0; i < 4 && at + i < size; ++i) n |= static_cast<uint32_t>(data[at + i]) << (8 * i);
    return static_cast<int32_t>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The value is a C text: it ends at its first NUL.
    std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    CDate read(text.c_str());
    writeEveryStyle(read);
    CDate again;
    again.setDayNumber(read.dayNumber());
    writeEveryStyle(again);

    CDate set;
    set.setDate(numberAt(data, size, 0), numberAt(data, size, 4), numberAt(data, size, 8));
    writeEveryStyle(set);
    set.setDayNumber(numberAt(data, size, 12));
    writeEveryStyle(set);
    return 0;
}
