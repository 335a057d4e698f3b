/*
 * Wraps Winsock for IPv4 TCP: name lookup, client and listening sockets, readiness waits, sends
 * and receives, with the platform Socket type converted to SOCKET by static_cast. Calls that may
 * be a process's first socket call run the one-time start-up. A connect with a time limit runs
 * setNonBlocking, connectTo, connectUnderWay right after a failed connect, waitSocket for writing,
 * then pendingSocketError.
 */
#include "platform/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace platform {

namespace {

// The socket library needs its start-up once per process before the first call.
void startupOnce() {
    // A static local's initializer runs once, even with several threads; its outcome is not looked
    // at, and later calls report their own errors.
    static bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

SOCKET sock(Socket s) { return static_cast<SOCKET>(s); }

}  // namespace

bool resolveHostIPv4(const char* host, uint32_t* addressNetworkOrder) {
    startupOnce();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    // The hints ask only for IPv4, so the first result's address is a sockaddr_in; the output is
    // untouched when the lookup fails.
    if (getaddrinfo(host, nullptr, &hints, &result) != 0 || !result) return false;
    *addressNetworkOrder = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return true;
}

Socket tcpSocket() {
    startupOnce();
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    return s == INVALID_SOCKET ? kInvalidSocket : static_cast<Socket>(s);
}

bool setNonBlocking(Socket s, bool on) {
    u_long mode = on ? 1 : 0;
    return ioctlsocket(sock(s), FIONBIO, &mode) == 0;
}

int connectTo(Socket s, uint32_t addressNetworkOrder, uint16_t port) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = addressNetworkOrder;
    address.sin_port = htons(port);
    return connect(sock(s), reinterpret_cast<sockaddr*>(&address), sizeof address);
}

// Reads the thread's last socket error, so it must follow the failed connect with no socket call
// in between.
bool connectUnderWay() { return WSAGetLastError() == WSAEWOULDBLOCK; }

int pendingSocketError(Socket s) {
    int error = 0;
    int length = sizeof error;
    // If the query itself fails, its own error is returned instead.
    if (getsockopt(sock(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        return WSAGetLastError();
    return error;
}

WaitResult waitSocket(Socket s, bool forRead, bool forWrite, long seconds, long microseconds) {
    WaitResult result{-1, false, false, false};
    // A negative time returns ready -1 without calling select; otherwise ready is select's count,
    // 0 on timeout, and the flags are set only when it is positive. Example: 2 s and 500000 µs
    // wait at most 2.5 s.
    if (seconds < 0 || microseconds < 0) return result;
    fd_set readSet, writeSet, exceptSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_ZERO(&exceptSet);
    if (forRead) FD_SET(sock(s), &readSet);
    // A connect that fails is reported only among the exceptions, never as writable.
    if (forWrite) {
        FD_SET(sock(s), &writeSet);
        FD_SET(sock(s), &exceptSet);
    }
    timeval timeout{seconds, microseconds};
    result.ready = select(0, forRead ? &readSet : nullptr, forWrite ? &writeSet : nullptr,
                          forWrite ? &exceptSet : nullptr, &timeout);
    if (result.ready > 0) {
        result.readable = forRead && FD_ISSET(sock(s), &readSet);
        result.writable = forWrite && FD_ISSET(sock(s), &writeSet);
        result.failed = forWrite && FD_ISSET(sock(s), &exceptSet);
    }
    return result;
}

int sendBytes(Socket s, const char* data, int size) { return send(sock(s), data, size, 0); }

int recvBytes(Socket s, char* buffer, int size) { return recv(sock(s), buffer, size, 0); }

void closeSocket(Socket s) {
    if (s != kInvalidSocket) closesocket(sock(s));
}

// Port 0 lets the system pick one, which boundPort then receives from getsockname; on a bind or
// listen failure the socket is closed and kInvalidSocket returned.
Socket tcpListen(uint32_t addressNetworkOrder, uint16_t port, uint16_t* boundPort, int backlog) {
    Socket s = tcpSocket();
    if (s == kInvalidSocket) return s;
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = addressNetworkOrder;
    address.sin_port = htons(port);
    if (bind(sock(s), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(sock(s), backlog) != 0) {
        closeSocket(s);
        return kInvalidSocket;
    }
    int length = sizeof address;
    if (boundPort && getsockname(sock(s), reinterpret_cast<sockaddr*>(&address), &length) == 0)
        *boundPort = ntohs(address.sin_port);
    return s;
}

Socket acceptConnection(Socket listener) {
    SOCKET s = accept(sock(listener), nullptr, nullptr);
    return s == INVALID_SOCKET ? kInvalidSocket : static_cast<Socket>(s);
}

void shutdownSend(Socket s) { shutdown(sock(s), SD_SEND); }

uint32_t ipv4Address(const char* dotted) {
    startupOnce();
    in_addr address{};
    // Text that is not a dotted IPv4 address gives 0, the same value as 0.0.0.0.
    return inet_pton(AF_INET, dotted, &address) == 1 ? address.s_addr : 0;
}

}  // namespace platform
