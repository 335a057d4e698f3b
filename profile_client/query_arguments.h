// The argument check both queries make before they compose a request.
#pragma once

// Removes trailing blanks from the three texts in place; false, after logging
// `emptyMessage` at level 1, when any of them is then empty.
bool query_arguments_present(char* account, char* password, char* value, const char* emptyMessage);
