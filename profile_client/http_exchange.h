// One HTTP/1.0 exchange of the profile-server client within one time budget.
#pragma once
#include <cstddef>

// Budget of one whole exchange in seconds, counted from entry of request_proc.
extern const int request_timeout;

// Result of request_proc for an answer whose announced length, with its NUL, does not
// fit the caller's body buffer. The other codes: 0 success; a positive status number for
// an answer without "200 OK"; -11 lookup or socket failure, -12 connect refused, -13
// lookup outlasted the budget, -14 connect time-out, -15 short send, -16 receive failed
// or peer closed (or a header over 500 bytes), -17 time-out while receiving, -18 no
// length header.
const int kAnswerTooLong = -19;

// Sends `request` (a complete request text) to host:port and reads the answer. On success
// `body` holds the body as trimmed text. `bodyCapacity` is the size of `body`: nothing is
// ever written past it. Bytes that came with the header beyond the announced length are
// kept as far as the buffer holds them. Allocates nothing; the socket is closed on every
// path.
int request_proc(const char* host, unsigned short port, const char* request, char* body, size_t bodyCapacity);
