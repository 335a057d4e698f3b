// The service side of the service manager on systemd: a Type=notify service. Status
// reports become sd_notify datagrams on NOTIFY_SOCKET; the signals systemctl sends
// become control codes, delivered on the dispatching thread as the Windows
// dispatcher does.
#include "platform/service_manager.h"

#include "platform/posix/systemd_protocol.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace platform {

bool notifyAddressFrom(const char* text, NotifyAddress* out) {
    size_t length = text ? std::strlen(text) : 0;
    if (length < 2 || (text[0] != '/' && text[0] != '@')) return false;
    if (length >= sizeof out->address.sun_path) return false;
    std::memset(out, 0, sizeof *out);
    out->address.sun_family = AF_UNIX;
    std::memcpy(out->address.sun_path, text, length);
    if (text[0] == '@') out->address.sun_path[0] = '\0';
    out->length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    return true;
}

namespace {

bool sendNotify(const NotifyAddress& to, const std::string& message) {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setServiceError(errno);
        return false;
    }
    ssize_t sent = sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&to.address), to.length);
    int error = errno;
    close(fd);
    if (sent != static_cast<ssize_t>(message.size())) {
        setServiceError(sent < 0 ? error : EIO);
        return false;
    }
    return true;
}

// The state first, so that a state query can read it back; then what the service
// lately did, when it has said so.
std::string statusLine(uint32_t state, const std::string& activity) {
    std::string line = "STATUS=";
    line += statusTextOf(state);
    if (!activity.empty()) line += kActivitySeparator + activity;
    return line;
}

std::string notifyMessage(uint32_t state, const std::string& activity) {
    std::string message = statusLine(state, activity);
    if (state == kStateRunning) return "READY=1\n" + message;
    if (state == kStateStopPending) return "STOPPING=1\n" + message;
    return message;
}

sigset_t controlSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    return set;
}

uint32_t controlOfSignal(int signal) {
    if (signal == SIGUSR1) return kControlPause;
    if (signal == SIGUSR2) return kControlContinue;
    return kControlStop;
}

// One service per process, as on Windows.
struct Dispatcher {
    NotifyAddress notify{};
    std::atomic<bool> active{false};
    std::atomic<ControlHandlerFunction> handler{nullptr};
    std::atomic<bool> takesControls{false};  // a status has been reported
    std::atomic<bool> stopped{false};        // the state stopped has been reported
    std::atomic<bool> serviceThreadDone{false};
    // The last state and activity, sent together: the service thread reports
    // activity while the dispatching thread reports states.
    std::mutex reportLock;
    uint32_t state = kStateStartPending;
    std::string activity;
};

Dispatcher g_dispatcher;

void sleepBriefly() {
    timespec pause{0, 10 * 1000000L};
    nanosleep(&pause, nullptr);
}

// Turns signals into control codes until the service has reported stopped. Signals
// that come before the service can take controls wait, blocked, until it can (the
// Windows manager refuses controls to a service that has not reported yet); a service
// that gave up before it could take any ends the dispatch.
void dispatchControls(Dispatcher& d, const sigset_t& signals) {
    while (!d.stopped) {
        ControlHandlerFunction handler = d.handler;
        if (!handler || !d.takesControls) {
            if (d.serviceThreadDone) return;
            sleepBriefly();
            continue;
        }
        timespec wait{0, 100 * 1000000L};
        int signal = sigtimedwait(&signals, nullptr, &wait);
        if (signal > 0) handler(controlOfSignal(signal));
    }
}

}  // namespace

const char* statusTextOf(uint32_t state) {
    switch (state) {
    case kStateStopped: return "stopped";
    case kStateStartPending: return "start pending";
    case kStateStopPending: return "stop pending";
    case kStateRunning: return "running";
    case kStateContinuePending: return "continue pending";
    case kStatePausePending: return "pause pending";
    case kStatePaused: return "paused";
    default: return "unknown";
    }
}

// The control signals stay blocked after the return, so that a late one cannot end the
// process while it cleans up.
bool startServiceDispatcher(const char* name, ServiceMainFunction serviceMain) {
    Dispatcher& d = g_dispatcher;
    if (d.active.exchange(true)) {
        setServiceError(EBUSY);
        return false;
    }
    if (!serviceMain || !notifyAddressFrom(std::getenv("NOTIFY_SOCKET"), &d.notify)) {
        d.active = false;
        setServiceError(ENOTCONN);
        return false;
    }
    d.handler = nullptr;
    d.takesControls = false;
    d.stopped = false;
    d.serviceThreadDone = false;
    {
        std::lock_guard<std::mutex> hold(d.reportLock);
        d.state = kStateStartPending;
        d.activity.clear();
    }
    // Blocked before the service thread exists, so that it inherits the mask and the
    // signals reach only sigtimedwait on this thread.
    sigset_t signals = controlSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::string serviceName = name ? name : "";
    std::thread serviceThread([&d, &serviceName, serviceMain] {
        char* argv[] = {&serviceName[0], nullptr};
        serviceMain(1, argv);
        d.serviceThreadDone = true;
    });
    dispatchControls(d, signals);
    serviceThread.join();
    d.handler = nullptr;
    d.active = false;
    return true;
}

ServiceStatusHandle registerControlHandler(const char*, ControlHandlerFunction handler) {
    Dispatcher& d = g_dispatcher;
    if (!d.active || !handler) {
        setServiceError(ENOTCONN);
        return kNoStatusHandle;
    }
    d.handler = handler;
    return 1;
}

bool setServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status) {
    Dispatcher& d = g_dispatcher;
    if (handle == kNoStatusHandle || !d.active) {
        setServiceError(EBADF);
        return false;
    }
    bool sent;
    {
        std::lock_guard<std::mutex> hold(d.reportLock);
        d.state = status.currentState;
        sent = sendNotify(d.notify, notifyMessage(d.state, d.activity));
    }
    if (status.currentState == kStateStopped) {
        d.stopped = true;
    } else if (sent) {
        d.takesControls = true;
    }
    return sent;
}

bool serviceTakesActivity() { return g_dispatcher.active; }

bool serviceOutputIsKept() { return true; }

// Sent only when the text changes; the state it goes with stays as last reported.
bool setServiceActivity(ServiceStatusHandle handle, const std::string& text) {
    Dispatcher& d = g_dispatcher;
    if (handle == kNoStatusHandle || !d.active) {
        setServiceError(EBADF);
        return false;
    }
    std::lock_guard<std::mutex> hold(d.reportLock);
    if (text == d.activity) return true;
    d.activity = text;
    // Before the first state report systemd would take any STATUS= for the start.
    if (d.state == kStateStartPending || d.state == kStateStopped) return true;
    return sendNotify(d.notify, statusLine(d.state, d.activity));
}

}  // namespace platform
