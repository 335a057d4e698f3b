// The request text both queries send: exactly three lines,
//   GET <uri> HTTP/1.0\r\n
//   Authorization: Digest username="..",realm="..",nonce="..",uri="..",response=".."\r\n
//   \r\n
// with the realm of client_realm(), the fixed nonce and the response of digest_response.
#pragma once

// Size of the caller's request buffer (the text has at most 511 characters).
const int kRequestTextSize = 512;

// Composes the request for `uri` (the text after GET, at most 127 characters) with the
// account into `request` (kRequestTextSize bytes). Returns 0, or -1 with `request` an
// empty text when the URI, the digest inputs, a header part (256-byte work buffer) or
// the whole text would not fit; nothing is cut.
int compose_request(const char* account, const char* password, const char* uri, char* request);
