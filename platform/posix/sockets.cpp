/*
 * POSIX side of an IPv4 TCP socket layer, where a Socket is a file descriptor cast to the shared
 * handle type. Every socket made by tcpSocket first has SIGPIPE ignored for the process. A
 * non-blocking connect goes through connectTo, then connectUnderWay, then waitSocket for
 * writability, then pendingSocketError for the outcome. tcpListen builds on tcpSocket, and
 * acceptConnection hands back new close-on-exec sockets.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace platform {

namespace {

// A peer that closes early must cost a failed send, not the process.
void ignoreSigpipeOnce() {
    // A function-local static is initialised once, even across threads, so the signal disposition
    // is set a single time however many sockets are made.
    static bool done = [] {
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

int fd(Socket s) { return static_cast<int>(s); }

}  // namespace

bool resolveHostIPv4(const char* host, uint32_t* addressNetworkOrder) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    // Only the first IPv4 result is used; on failure the output is left untouched.
    if (getaddrinfo(host, nullptr, &hints, &result) != 0 || !result) return false;
    *addressNetworkOrder = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return true;
}

Socket tcpSocket() {
    ignoreSigpipeOnce();
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return s < 0 ? kInvalidSocket : static_cast<Socket>(s);
}

// One call, as ioctlsocket on Windows, where reading and rewriting the flags would take two.
bool setNonBlocking(Socket s, bool on) {
    int mode = on ? 1 : 0;
    return ioctl(fd(s), FIONBIO, &mode) == 0;
}

int connectTo(Socket s, uint32_t addressNetworkOrder, uint16_t port) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = addressNetworkOrder;
    address.sin_port = htons(port);
    return connect(fd(s), reinterpret_cast<sockaddr*>(&address), sizeof address);
}

// Reads errno, so it must follow a failed connectTo before any other call can change errno.
bool connectUnderWay() { return errno == EINPROGRESS || errno == EINTR; }

int pendingSocketError(Socket s) {
    int error = 0;
    socklen_t length = sizeof error;
    // 0 means the pending connect succeeded; anything else is its error. If getsockopt itself
    // fails, its own errno is returned instead.
    if (getsockopt(fd(s), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

WaitResult waitSocket(Socket s, bool forRead, bool forWrite, long seconds, long microseconds) {
    WaitResult result{-1, false, false, false};
    // select cannot watch a descriptor at or above FD_SETSIZE, so ready stays -1.
    if (fd(s) < 0 || fd(s) >= FD_SETSIZE) return result;
    if (seconds < 0 || microseconds < 0) return result;  // as select refuses a negative time
    fd_set readSet, writeSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    if (forRead) FD_SET(fd(s), &readSet);
    if (forWrite) FD_SET(fd(s), &writeSet);
    timeval timeout{seconds, static_cast<suseconds_t>(microseconds)};
    // ready is select's count: 0 on timeout, -1 on error. For example, seconds 2 and microseconds
    // 500000 waits up to 2.5 s.
    result.ready = select(fd(s) + 1, forRead ? &readSet : nullptr, forWrite ? &writeSet : nullptr, nullptr, &timeout);
    if (result.ready > 0) {
        result.readable = forRead && FD_ISSET(fd(s), &readSet);
        result.writable = forWrite && FD_ISSET(fd(s), &writeSet);
    }
    return result;
}

int sendBytes(Socket s, const char* data, int size) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE even apart from the ignored signal.
    // Returns -1 on error.
    return static_cast<int>(send(fd(s), data, static_cast<size_t>(size), MSG_NOSIGNAL));
}

int recvBytes(Socket s, char* buffer, int size) {
    return static_cast<int>(recv(fd(s), buffer, static_cast<size_t>(size), 0));
}

void closeSocket(Socket s) {
    if (s != kInvalidSocket) close(fd(s));
}

Socket tcpListen(uint32_t addressNetworkOrder, uint16_t port, uint16_t* boundPort, int backlog) {
    Socket s = tcpSocket();
    if (s == kInvalidSocket) return s;
    int yes = 1;
    // Lets a restarted listener bind a port still in TIME_WAIT; failure here is ignored.
    setsockopt(fd(s), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = addressNetworkOrder;
    address.sin_port = htons(port);
    if (bind(fd(s), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd(s), backlog) != 0) {
        closeSocket(s);
        return kInvalidSocket;
    }
    socklen_t length = sizeof address;
    // With port 0 the kernel picks a free port, which getsockname then reports through boundPort.
    if (boundPort && getsockname(fd(s), reinterpret_cast<sockaddr*>(&address), &length) == 0)
        *boundPort = ntohs(address.sin_port);
    return s;
}

Socket acceptConnection(Socket listener) {
    int s;
    do {
        // Retries an accept interrupted by a signal.
        s = accept4(fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
    } while (s < 0 && errno == EINTR);
    return s < 0 ? kInvalidSocket : static_cast<Socket>(s);
}

void shutdownSend(Socket s) { shutdown(fd(s), SHUT_WR); }

uint32_t ipv4Address(const char* dotted) {
    in_addr address{};
    // Returns 0 for text that is not a dotted IPv4 address.
    return inet_pton(AF_INET, dotted, &address) == 1 ? address.s_addr : 0;
}

}  // namespace platform
