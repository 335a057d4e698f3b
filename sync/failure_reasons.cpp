/*
 * Builds the reasons shown to operators for failures: the driver's diagnostic with passwords
 * masked, and words for the profile client's result codes. Masking takes two passes. The first
 * scans the text and replaces each PWD= or PASSWORD= value with the mask. The second replaces
 * every remaining occurrence of the configured password in that result.
 */
#include "sync/failure_reasons.h"

#include "db/CSQLException.h"
#include "profile_client/http_exchange.h"
#include "profile_client/ua_profile.h"

#include <cctype>
#include <cstring>

namespace {

const char kMask[] = "*****";

// The word is given in upper case and the text is upper-cased byte by byte, so the attribute names
// match in any case; false when the word would run past the end of the text.
bool startsWithNoCase(const std::string& text, size_t at, const char* word) {
    size_t length = std::strlen(word);
    if (at + length > text.size()) return false;
    for (size_t i = 0; i < length; ++i)
        if (std::toupper(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
    return true;
}

}  // namespace

std::string withoutPassword(const std::string& text, const char* password) {
    std::string masked;
    for (size_t at = 0; at < text.size();) {
        const char* attribute = nullptr;
        // At one position at most one of the two words can match, since they differ in their
        // second letter.
        for (const char* word : {"PWD=", "PASSWORD="})
            if (startsWithNoCase(text, at, word)) attribute = word;
        // Found inside a longer word too ("NEWPWD="): its value is masked all the same.
        if (!attribute) {
            masked += text[at++];
            continue;
        }
        size_t valueAt = at + std::strlen(attribute);
        masked.append(text, at, valueAt - at);
        size_t end = valueAt;
        // A braced value may hold ';'.
        if (end < text.size() && text[end] == '{') {
            size_t close = text.find('}', end);
            // An unclosed brace masks everything to the end of the text.
            end = close == std::string::npos ? text.size() : close + 1;
        } else {
            end = text.find(';', valueAt);
            if (end == std::string::npos) end = text.size();
        }
        masked += kMask;
        at = end;
    }
    if (!password || !*password) return masked;
    const std::string secret(password);
    for (size_t found = masked.find(secret); found != std::string::npos;
         found = masked.find(secret, found + sizeof kMask - 1))
        masked.replace(found, secret.size(), kMask);
    return masked;
}

std::string describeDatabaseFailure(const CSQLException& failure, const char* password) {
    // Only a record with both fields empty gets the fixed sentence; a message without a state
    // shows the state as "-----".
    if (failure.state.empty() && failure.message.empty()) return "the driver gave no diagnostic";
    return "SQLSTATE " + (failure.state.empty() ? std::string("-----") : failure.state) + ": " +
           withoutPassword(failure.message, password);
}

std::string describeQueryResult(int code) {
    // Positive codes are HTTP statuses; zero and the known negative codes get words, and any other
    // code is given by its number.
    if (code > 0) return "HTTP status " + std::to_string(code);
    switch (code) {
        case 0: return "answered";
        case -1: return "not sent: an argument is empty or does not fit the request";
        case -3: return "no memory for the answer";
        case -11: return "host name not found, or no socket";
        case -12: return "connection refused";
        case -13: return "host name lookup timed out";
        case -14: return "connect timed out";
        case -15: return "the request could not be sent";
        case -16: return "no answer: the connection was closed or the receive failed";
        case -17: return "the answer timed out";
        case -18: return "an answer without its length";
        case kAnswerTooLong: return "an answer too long to take";
        case kAnswerNotReadable: return "an answer that cannot be read";
        default: return "failure " + std::to_string(code);
    }
}
