/*
 * Computes the Digest response as the MD5 of HA1, the nonce and HA2, where HA1 hashes user, realm
 * and password and HA2 hashes GET and the URI, each written as lowercase hex. get_header_uri cuts
 * a full profile URL down to the URI that a caller both sends and hashes here.
 */
#include "profile_client/digest.h"

#include "profile_client/client_config.h"
#include "profile_client/client_log.h"
#include "profile_client/md5.h"
#include "profile_client/text_fit.h"

#include <cstdio>
#include <cstring>

const char digest_nonce[] = "7f3a91c04be25d8e6a1f0c93d47b28e5a6";

namespace {

const size_t kWorkSize = 128;       // each hash input
const size_t kUriBufferSize = 128;  // the caller's URI buffer

// "digest_response:: 인증 입력이 너무 깁니다.\n"
const char kInputTooLong[] =
    "digest_response:: \xc0\xce\xc1\xf5 \xc0\xd4\xb7\xc2\xc0\xcc \xb3\xca\xb9\xab \xb1\xe9\xb4\xcf\xb4\xd9.\n";
// "get_header_uri:: 조회정보가 %s로 시작되어야 합니다.\n"
const char kWrongPrefix[] =
    "get_header_uri:: \xc1\xb6\xc8\xb8\xc1\xa4\xba\xb8\xb0\xa1 %s\xb7\xce \xbd\xc3\xc0\xdb\xb5\xc7\xbe\xee\xbe\xdf "
    "\xc7\xd5\xb4\xcf\xb4\xd9.\n";
// "get_header_uri:: 조회정보의 URI가 너무 깁니다. len=(%lu)\n"
const char kUriTooLong[] =
    "get_header_uri:: \xc1\xb6\xc8\xb8\xc1\xa4\xba\xb8\xc0\xc7 URI\xb0\xa1 \xb3\xca\xb9\xab \xb1\xe9\xb4\xcf\xb4\xd9. "
    "len=(%lu)\n";

}  // namespace

void md5_hex(const char* text, char* out) {
    unsigned char digest[16];
    md5_digest(text, std::strlen(text), digest);
    // Writing starts at the current end of out, so out must already be a terminated text, as the
    // zeroed buffers below are.
    char* end = out + std::strlen(out);
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        *end++ = kHex[digest[i] >> 4];
        *end++ = kHex[digest[i] & 0x0f];
    }
    *end = '\0';
}

int digest_response(const char* user, const char* password, const char* uri, char* response) {
    char input[kWorkSize] = {0};
    char ha1[kWorkSize] = {0};
    char ha2[kWorkSize] = {0};
    // Both inputs are checked before anything is hashed, so a refusal leaves no trace.
    char uriInput[kWorkSize] = {0};
    // The realm is read through client_realm() on each call, so it follows the current profile
    // host.
    if (!format_fits(input, "%s:%s:%s", user, client_realm(), password) ||
        !format_fits(uriInput, "%s:%s", "GET", uri)) {
        client_log(1, kInputTooLong);
        return -1;
    }
    md5_hex(input, ha1);
    md5_hex(uriInput, ha2);
    std::memset(input, 0, sizeof input);
    format_fits(input, "%s:%s:%s", ha1, digest_nonce, ha2);  // 32 + 1 + 34 + 1 + 32 = 100 characters
    md5_hex(input, response);
    return 0;
}

int get_header_uri(const char* url, char* uri) {
    const char* prefix = client_profile_url_prefix();
    size_t prefixLength = std::strlen(prefix);
    if (std::strlen(url) < prefixLength || std::memcmp(url, prefix, prefixLength) != 0) {
        client_log(1, kWrongPrefix, prefix);
        return -1;
    }
    const char* reduced = url + prefixLength - 1;  // keeps the prefix's closing "/"
    size_t length = std::strlen(reduced);
    // The limit counts the NUL: 127 characters fit a 128-byte buffer.
    if (length >= kUriBufferSize) {
        client_log(1, kUriTooLong, static_cast<unsigned long>(length));
        return -1;
    }
    std::memcpy(uri, reduced, length + 1);
    return 0;
}
