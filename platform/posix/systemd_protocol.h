// Shared by the systemd bodies of the service manager: the failure code behind
// platform::lastError(), the STATUS= text a service sends for each state, which the
// state query reads back, and the address NOTIFY_SOCKET names.
#pragma once
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>

namespace platform {

void setServiceError(int code);

const char* statusTextOf(uint32_t state);

// Between the state and the activity line in a STATUS= text: "running; last cycle ...".
constexpr const char* kActivitySeparator = "; ";

struct NotifyAddress {
    sockaddr_un address;
    socklen_t length;
};

// NOTIFY_SOCKET: an absolute path, or "@" and the name of an abstract socket; false
// for anything else or a name too long for the address.
bool notifyAddressFrom(const char* text, NotifyAddress* out);

}  // namespace platform
