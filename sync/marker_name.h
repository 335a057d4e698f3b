// Taking a marker file's name apart, and the checks that keep a name from changing
// the structure of the SQL statement or of an HTTP request.
#pragma once
#include <string>

// The five fields of `table_keyColumn_mdnColumn_modelColumn_min`.
struct MarkerName {
    std::string table;
    std::string keyColumn;
    std::string mdnColumn;
    std::string modelColumn;
    std::string min;  // everything after the fourth underscore, as written
};

// The file name without its folder (after the last `separator`).
std::string markerFileName(const std::string& path, char separator);

// The name without its folder (after the last separator of either platform's kind:
// `separator`) and without the text from its last "."; empty when it has no ".".
std::string markerTitle(const std::string& path, char separator);

// Splits at the first four underscores; false when there are fewer, or a field before
// `min` is empty.
bool parseMarkerTitle(const std::string& title, MarkerName& name);

// The number as the mapping server is asked for it: an 11-digit number loses its 4th
// character when that is "0", else its leading "0"; any other number is unchanged.
std::string normalizeMin(const std::string& min);

// Letters, digits, bytes from 0x80 up, and "$ # @ .": nothing that could end the name
// inside the statement.
bool isPlainIdentifier(const std::string& text);

// Characters that stand unescaped in a request line and inside the quoted uri of the
// Authorization header without changing either's structure.
bool isRequestSafeNumber(const std::string& text);
