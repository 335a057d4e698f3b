// A marker file's name as the polling cycle meets it: taken apart at its underscores,
// its identifiers and its number checked before they go into a statement or a request.
#include "fuzz_support.h"
#include "profile_client/text_fit.h"
#include "sync/SyncService.h"
#include "sync/marker_name.h"

#include <cstring>
#include <string>

using fuzzsupport::check;

namespace {

bool holdsAnyOf(const std::string& text, const char* bytes) {
    return text.find_first_of(bytes) != std::string::npos;
}

void checkMarker(const std::string& path, char separator) {
    std::string title = markerTitle(path, separator);
    MarkerName name;
    if (!parseMarkerTitle(title, name)) return;
    check(name.table + "_" + name.keyColumn + "_" + name.mdnColumn + "_" + name.modelColumn + "_" + name.min == title,
          "the fields put together give the title");
    for (const std::string* field : {&name.table, &name.keyColumn, &name.mdnColumn, &name.modelColumn}) {
        check(!field->empty() && field->find('_') == std::string::npos, "fields before the number are whole words");
        if (isPlainIdentifier(*field))
            check(!holdsAnyOf(*field, " \t\r\n'\"`;,()=<>+-*/\\%|&!?[]{}"), "a plain identifier cannot end a name");
    }
    std::string normalized = normalizeMin(name.min);
    bool losesOne = name.min.size() == 11 && (name.min[3] == '0' || name.min[0] == '0');
    check(normalized.size() == name.min.size() - (losesOne ? 1 : 0), "only an 11-digit number loses a digit");
    char number[kNumberField] = {0};
    if (copy_fits(number, normalized.c_str()) && isRequestSafeNumber(number))
        check(!holdsAnyOf(number, " \t\r\n\"&=;+%#?/\\"), "a request-safe number cannot change the request");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A file name holds no NUL.
    const char* text = reinterpret_cast<const char*>(data);
    std::string path(text, strnlen(text, size));
    checkMarker(path, '/');
    checkMarker(path, '\\');
    return 0;
}
