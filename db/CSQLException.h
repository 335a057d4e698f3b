// The one exception of the system: the first diagnostic record of a failed ODBC call.
// Thrown by pointer (`throw new CSQLException(...)`); the handler that catches it owns it.
#pragma once
#include <cstdint>
#include <string>

struct CSQLException {
    int16_t nativeError = 0;  // low 16 bits of the driver's native error code
    std::string message;      // at most 510 characters
    std::string state;        // the five-character SQLSTATE
    std::string detail;       // left empty by the database layer
};

// Whether the failure is the connection's rather than the statement's, so that the same
// statement may succeed once the database is reachable again: a lost or refused
// connection (SQLSTATE class 08), a server that is shutting down or restarting
// (PostgreSQL's 57P01 to 57P03), or a database that another holds locked (SQLite's busy
// and locked, which its driver reports only in the message).
inline bool isConnectionFailure(const CSQLException& e) {
    if (e.state.compare(0, 2, "08") == 0) return true;
    if (e.state == "57P01" || e.state == "57P02" || e.state == "57P03") return true;
    return e.message.find("database is locked") != std::string::npos ||
           e.message.find("database table is locked") != std::string::npos;
}
