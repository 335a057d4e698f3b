// MD5 message digest (RFC 1321), kept in the client so that it needs no crypto library.
#pragma once
#include <cstddef>

// Digest of `size` bytes at `data` into `digest` (16 bytes).
void md5_digest(const void* data, size_t size, unsigned char digest[16]);
