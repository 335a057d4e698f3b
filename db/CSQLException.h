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
