/*
 * POSIX helpers for service-manager tests. They report systemd as the service manager, copy a
 * binary and mark it executable, and return false from the configuration and failure-action
 * queries. They also listen for notify datagrams on a Unix socket, send control requests as
 * signals, and describe a file's owner, group and mode. A NotifyListener owns its socket from
 * construction to destruction, and receive only reads once poll reports data.
 */
#include "platform/service_fixture.h"

#include <cerrno>

#include "platform/posix/systemd_protocol.h"
#include "platform/service_status.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace platform {
namespace fixture {

bool serviceManagerIsSystemd() { return true; }

bool makeExecutable(const std::string& path) { return chmod(path.c_str(), 0755) == 0; }

bool copyExecutable(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    out << in.rdbuf();
    out.close();
    // Fails if the copy could not be flushed and closed, or if chmod to 0755 fails.
    return out && makeExecutable(to);
}

bool queryServiceConfig(const std::string&, ServiceConfigView*) { return false; }

bool queryFailureActions(const std::string&, FailureActionsView*) { return false; }

uint32_t missingServiceError() { return ENOENT; }

NotifyListener::NotifyListener(const std::string& path) : socket_(-1), path_(path) {
    NotifyAddress address{};
    if (!notifyAddressFrom(path.c_str(), &address)) return;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // A path starting with '@' is never unlinked. Any other path has a stale file removed first,
    // so that bind does not fail on it.
    if (path[0] != '@') unlink(path.c_str());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
        close(fd);
        return;
    }
    // On any earlier failure socket_ stays -1, so isOpen reports false and receive returns false.
    socket_ = fd;
}

NotifyListener::~NotifyListener() {
    if (socket_ < 0) return;
    close(static_cast<int>(socket_));
    if (path_[0] != '@') unlink(path_.c_str());
}

bool NotifyListener::isOpen() const { return socket_ >= 0; }

bool NotifyListener::receive(int timeoutMs, std::string* message) {
    if (socket_ < 0) return false;
    pollfd waitFor{static_cast<int>(socket_), POLLIN, 0};
    // A negative timeout waits indefinitely and 0 returns at once. A timeout or a poll error both
    // give false.
    if (poll(&waitFor, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    // One datagram per call; a longer one is cut to 4096 bytes.
    ssize_t n = recv(static_cast<int>(socket_), buffer, sizeof buffer, 0);
    if (n < 0) return false;
    message->assign(buffer, static_cast<size_t>(n));
    return true;
}

bool sendControlSignal(ProcessHandle process, uint32_t control) {
    // Pause maps to SIGUSR1, continue to SIGUSR2, and any other control to SIGTERM.
    int signal = control == kControlPause ? SIGUSR1 : control == kControlContinue ? SIGUSR2 : SIGTERM;
    return kill(static_cast<pid_t>(process), signal) == 0;
}

std::string ownerAndMode(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::string();
    struct passwd* user = getpwuid(st.st_uid);
    struct group* group = getgrgid(st.st_gid);
    char mode[8];
    // Keeps the permission, setuid, setgid and sticky bits as four octal digits. For example, a
    // root-owned file with mode 0755 gives "root:root 0755", with "?" for an id without a name.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string(user ? user->pw_name : "?") + ":" + (group ? group->gr_name : "?") + " " + mode;
}

}  // namespace fixture
}  // namespace platform
