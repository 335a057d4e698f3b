// Shared by the two systemd bodies of the service manager: the failure code behind
// platform::lastError(), and the STATUS= text a service sends for each state, which
// the state query reads back.
#pragma once
#include <cstdint>

namespace platform {

void setServiceError(int code);

const char* statusTextOf(uint32_t state);

}  // namespace platform
