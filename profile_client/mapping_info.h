// The mapping-info query: one authorized GET to the mapping server (port 84) whose HTML
// answer carries name/value pairs, one per line holding an `input` element.
//
// Capacities: an answer with a line longer than the line buffer, more pairs than the
// record holds, or a key longer than its field is refused whole (html_parser -1,
// getMappingInfo -21, no pair left in the record); nothing is cut.
#pragma once
#include <cstdint>

struct SearchInfo {
    char body[8200];
    int32_t count;
    char names[20][50];
    char values[20][420];
};

// A line is read in a buffer of this size: at most 255 bytes with its line end.
const int kHtmlLineSize = 256;

// Extracts the pairs from `body` into count, names and values. A line (it ends with and
// includes its LF; text after the last LF is not read) gives a pair when, trimmed, it
// contains "input", a '<' (the key is the text before the first one), and "value="
// followed by a value in double quotes. 0 with at least one pair; -1 with none, or when
// the answer does not fit the record (count then 0).
int html_parser(SearchInfo* info);

// The value of the first pair whose key equals `key` exactly, or nullptr.
char* getValue(SearchInfo* info, const char* key);

// Asks the mapping server by "mdn", "cid", "min" or "imsi". Account, password and value
// lose their trailing blanks in place. 0 on success; -1 for bad arguments (also a URI or
// a request text that would not fit); -21 an answer without a pair or one that does not
// fit the record; otherwise what request_proc returned.
int getMappingInfo(char* account, char* password, char* value, const char* kind, SearchInfo* info);
