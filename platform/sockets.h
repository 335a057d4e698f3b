// The small socket layer the HTTP exchange needs: IPv4 TCP, non-blocking connect,
// select waits. The per-process start-up of the socket library happens on first use.
#pragma once
#include <cstdint>

namespace platform {

using Socket = intptr_t;
constexpr Socket kInvalidSocket = -1;

// First IPv4 address of the host, in network byte order; false when the lookup fails.
bool resolveHostIPv4(const char* host, uint32_t* addressNetworkOrder);

Socket tcpSocket();
bool setNonBlocking(Socket s, bool on);
// Starts a connect to address (network order) and port (host order); the immediate
// result is the system's (0, or -1 while in progress or failed).
int connectTo(Socket s, uint32_t addressNetworkOrder, uint16_t port);
// After connectTo gave -1 on a non-blocking socket: whether the connect is still under
// way (rather than failed at once).
bool connectUnderWay();
// The error a socket holds (SO_ERROR: a non-blocking connect's outcome), 0 when none.
int pendingSocketError(Socket s);

struct WaitResult {
    int ready;  // > 0 something ready, 0 time-out, < 0 the wait failed
    bool readable;
    bool writable;
    // A waited-for write that ended in an error: Windows reports a failed connect only
    // in the exception set; elsewhere it shows as readable and writable.
    bool failed;
};
WaitResult waitSocket(Socket s, bool forRead, bool forWrite, long seconds, long microseconds);

int sendBytes(Socket s, const char* data, int size);
int recvBytes(Socket s, char* buffer, int size);
void closeSocket(Socket s);

// For servers (tests and stand-in tools): bind and listen on address:port (port 0
// picks a free one, returned in *boundPort), with room for `backlog` connections not
// yet accepted.
Socket tcpListen(uint32_t addressNetworkOrder, uint16_t port, uint16_t* boundPort, int backlog = 16);
Socket acceptConnection(Socket listener);
// Half-closes the sending side.
void shutdownSend(Socket s);
uint32_t ipv4Address(const char* dotted);  // network order; 0 when not an address

}  // namespace platform
