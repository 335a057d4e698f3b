/*
 * Splits a marker path into its name fields and checks those fields character by character. The
 * checks let through only characters that cannot end an SQL identifier or change the structure of
 * an HTTP request.
 */
#include "sync/marker_name.h"

#include <cstring>

std::string markerFileName(const std::string& path, char separator) {
    size_t slash = path.find_last_of(separator);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string markerTitle(const std::string& path, char separator) {
    std::string name = markerFileName(path, separator);
    // Only the last dot ends the title: "T_K_M_D_123.x.msg" gives "T_K_M_D_123.x".
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

bool parseMarkerTitle(const std::string& title, MarkerName& name) {
    std::string* fields[] = {&name.table, &name.keyColumn, &name.mdnColumn, &name.modelColumn};
    size_t start = 0;
    for (std::string* field : fields) {
        size_t underscore = title.find('_', start);
        // An empty field such as the second in "T__M_D_1" fails the parse; min itself may be empty
        // and may hold further underscores.
        if (underscore == std::string::npos || underscore == start) return false;
        *field = title.substr(start, underscore - start);
        start = underscore + 1;
    }
    name.min = title.substr(start);
    return true;
}

std::string normalizeMin(const std::string& min) {
    if (min.size() != 11) return min;
    // "82101234567" has "0" at index 3 and becomes "8211234567"; "01012345678" has "1" there, so
    // it loses its leading zero and becomes "1012345678".
    if (min[3] == '0') return min.substr(0, 3) + min.substr(4);
    if (min[0] == '0') return min.substr(1);
    return min;
}

bool isPlainIdentifier(const std::string& text) {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // Bytes from 0x80 up pass unchecked, so multi-byte UTF-8 names are accepted.
        if (!letterOrDigit && c < 0x80 && std::strchr("$#@.", c) == nullptr) return false;
    }
    return true;
}

bool isRequestSafeNumber(const std::string& text) {
    // Unreserved characters of a URI and the sub-delimiters that do not split a query
    // ("&", "=", ";" and "+" would add or change parameters; "%" would start an escape).
    for (unsigned char c : text) {
        bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // A zero byte is refused on its own because strchr finds the terminating zero of its list;
        // an empty text passes.
        if (!letterOrDigit && (c >= 0x80 || c == 0 || std::strchr("-._~!$'()*,:@", c) == nullptr)) return false;
    }
    return true;
}
