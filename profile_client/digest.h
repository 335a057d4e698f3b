// The Digest authorization the client computes by itself: MD5 without quality of
// protection, a fixed realm (client_realm()) and a fixed nonce, method always GET.
#pragma once

// The nonce sent with every request, to both servers.
extern const char digest_nonce[];

// Appends the MD5 of the text's bytes (its NUL excluded) as 32 lowercase hex digits to
// the current text in `out`, which must have room for 32 more characters and a NUL.
void md5_hex(const char* text, char* out);

// Appends the 32-digit response value for user, password and URI to the text in
// `response` (a zero-filled 128-byte buffer). Each hash input is built in a 128-byte
// buffer: user ":" realm ":" password longer than 127 characters, or a URI longer than
// 123, is refused with -1 and `response` left untouched. 0 on success.
int digest_response(const char* user, const char* password, const char* uri, char* response);

// Reduces a full profile URL (client_profile_url_prefix() + path and query) to the URI
// sent and hashed: the part from the prefix's closing "/" on. Writes it to `uri` (a
// 128-byte buffer) and returns 0; returns -1, leaving `uri` untouched, when the URL does
// not begin with the prefix (byte for byte) or the reduced URI would not fit.
int get_header_uri(const char* url, char* uri);
