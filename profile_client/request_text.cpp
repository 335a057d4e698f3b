/*
 * Builds the digest-authorized GET request by appending pieces to the caller's buffer while
 * counting the characters used, so each append can check the remaining room. The digest response
 * is computed first; on any refusal compose_request empties the buffer and logs once.
 */
#include "profile_client/request_text.h"

#include "profile_client/client_config.h"
#include "profile_client/client_log.h"
#include "profile_client/digest.h"
#include "profile_client/text_fit.h"

#include <cstdio>
#include <cstring>

namespace {

const size_t kUriSize = 128;
const size_t kWorkSize = 256;
const size_t kResponseSize = 128;

// "compose_request:: 요청 데이터가 너무 깁니다.\n"
const char kTooLong[] =
    "compose_request:: \xbf\xe4\xc3\xbb \xb5\xa5\xc0\xcc\xc5\xcd\xb0\xa1 \xb3\xca\xb9\xab \xb1\xe9\xb4\xcf\xb4\xd9.\n";

// Appends `text` to the request text of `used` characters; false when it would not fit.
bool appendText(char* request, size_t& used, const char* text) {
    size_t length = std::strlen(text);
    // The >= keeps a byte for the NUL: with 500 used, 11 more characters reach 511 and pass, while
    // 12 are refused.
    if (used + length >= static_cast<size_t>(kRequestTextSize)) return false;
    std::memcpy(request + used, text, length + 1);
    used += length;
    return true;
}

// The two header parts are each formatted into one 256-byte work buffer.
bool composeHeaderParts(const char* account, const char* uri, const char* response, char* request,
                        size_t& used) {
    char work[kWorkSize] = {0};
    if (!format_fits(work, "Authorization: Digest username=\"%s\",", account) || !appendText(request, used, work))
        return false;
    // Cleared so the second part starts from an empty buffer; each part alone must fit in 255
    // characters.
    std::memset(work, 0, sizeof work);
    return format_fits(work, "realm=\"%s\",nonce=\"%s\",uri=\"%s\",response=\"%s\"", client_realm(), digest_nonce,
                       uri, response) &&
           appendText(request, used, work);
}

bool composeAll(const char* account, const char* password, const char* uri, char* request) {
    // The URI limit matches the 128-byte URI buffers; the first byte of the request is cleared
    // before anything is appended.
    if (std::strlen(uri) >= kUriSize) return false;
    char response[kResponseSize] = {0};
    if (digest_response(account, password, uri, response) != 0) return false;
    size_t used = 0;
    request[0] = '\0';
    return appendText(request, used, "GET ") && appendText(request, used, uri) &&
           appendText(request, used, " HTTP/1.0\r\n") && composeHeaderParts(account, uri, response, request, used) &&
           appendText(request, used, "\r\n\r\n");
}

}  // namespace

int compose_request(const char* account, const char* password, const char* uri, char* request) {
    if (composeAll(account, password, uri, request)) return 0;
    // A refused append may have left partial text behind; clearing the first byte hides it.
    request[0] = '\0';
    client_log(1, kTooLong);
    return -1;
}
