// Reading the stand-in servers' requests: the request text up to its empty line, the
// request line, and the parameters of the Digest Authorization header.
#pragma once
#include "platform/clock.h"
#include "platform/sockets.h"

#include <cstdint>
#include <string>

namespace standin {

const size_t kRequestLimit = 8192;
const uint32_t kReadLimitMs = 10000;

inline bool readRequest(platform::Socket connection, std::string& request) {
    uint32_t start = platform::tickMs();
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kRequestLimit) {
        uint32_t spent = platform::tickMs() - start;
        if (spent >= kReadLimitMs) return false;
        uint32_t left = kReadLimitMs - spent;
        platform::WaitResult ready = platform::waitSocket(connection, true, false, left / 1000, (left % 1000) * 1000);
        if (ready.ready <= 0) return false;
        int got = platform::recvBytes(connection, buffer, sizeof buffer);
        if (got <= 0) return false;
        request.append(buffer, static_cast<size_t>(got));
    }
    return request.find("\r\n\r\n") != std::string::npos;
}

// Waits (bounded) until the client has closed its side, so that it never sees a reset.
inline void drainUntilClosed(platform::Socket connection, uint32_t limitMs) {
    uint32_t start = platform::tickMs();
    char buffer[512];
    for (;;) {
        uint32_t spent = platform::tickMs() - start;
        if (spent >= limitMs) return;
        uint32_t left = limitMs - spent;
        platform::WaitResult ready = platform::waitSocket(connection, true, false, left / 1000, (left % 1000) * 1000);
        if (ready.ready <= 0 || platform::recvBytes(connection, buffer, sizeof buffer) <= 0) return;
    }
}

// The quoted value of `name` in the Authorization parameters, or "" when absent.
inline std::string parameter(const std::string& params, const std::string& name) {
    size_t at = 0;
    while ((at = params.find(name + "=\"", at)) != std::string::npos) {
        if (at == 0 || params[at - 1] == ',' || params[at - 1] == ' ') {
            size_t begin = at + name.size() + 2;
            size_t end = params.find('"', begin);
            return end == std::string::npos ? std::string() : params.substr(begin, end - begin);
        }
        at += name.size();
    }
    return std::string();
}

inline std::string authorizationParameters(const std::string& request) {
    const std::string header = "\r\nAuthorization: Digest ";
    size_t at = request.find(header);
    if (at == std::string::npos) return std::string();
    size_t begin = at + header.size();
    return request.substr(begin, request.find("\r\n", begin) - begin);
}

// The URI is everything between "GET " and the last blank: the client sends numbers
// unescaped, so a number with a blank in it still arrives whole.
inline bool requestLine(const std::string& request, std::string& line, std::string& uri) {
    line = request.substr(0, request.find("\r\n"));
    size_t end = line.rfind(' ');
    if (line.compare(0, 4, "GET ") != 0 || end == std::string::npos || end < 4) return false;
    uri = line.substr(4, end - 4);
    return true;
}

}  // namespace standin
