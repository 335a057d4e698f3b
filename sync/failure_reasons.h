// Why something failed, in words an operator can act on, for the log lines that follow
// a failure: the database's diagnostic without the password, and the profile client's
// result codes.
#pragma once
#include <string>

struct CSQLException;

// `text` with every password it may hold masked: the value of a "PWD=" or "PASSWORD="
// attribute (up to its ';') and every occurrence of `password` itself (when not empty).
std::string withoutPassword(const std::string& text, const char* password);

// "SQLSTATE <state>: <message>" of the driver's record, the password masked; a record
// the driver left empty says so.
std::string describeDatabaseFailure(const CSQLException& failure, const char* password);

// What a result of getMappingInfo or getUAProfile means: 0 "answered", an HTTP status,
// or the client's own failure (refused, timed out, no answer...).
std::string describeQueryResult(int code);
