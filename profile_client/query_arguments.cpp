/*
 * Trims the three query arguments in place and refuses, with one logged message, when any of them
 * ends up empty.
 */
#include "profile_client/query_arguments.h"

#include "profile_client/client_log.h"

bool query_arguments_present(char* account, char* password, char* value, const char* emptyMessage) {
    trim_right(account);
    trim_right(password);
    trim_right(value);
    if (*account && *password && *value) return true;
    client_log(1, "%s", emptyMessage);
    return false;
}
