/*
 * Test helpers that read a Windows service's configuration and failure actions from the service
 * control manager. withServiceConfig opens the manager and the service for query, runs a reader on
 * the service, then closes both while keeping the last error from the read. Each reader fetches
 * variable-size structures through askWithBuffer and copies the strings out before the buffer is
 * freed. The remaining functions give fixed answers on this platform, such as no systemd and no
 * notify listener.
 */
#include "platform/service_fixture.h"

#include <windows.h>

#include <vector>

namespace platform {
namespace fixture {

bool serviceManagerIsSystemd() { return false; }

uint32_t missingServiceError() { return ERROR_SERVICE_DOES_NOT_EXIST; }

bool makeExecutable(const std::string&) { return true; }

bool copyExecutable(const std::string& from, const std::string& to) {
    // FALSE lets the copy overwrite an existing target.
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

namespace {

// The manager's variable-size answers: asked once for the size, then for the data.
template <typename Query>
std::vector<char> askWithBuffer(Query query) {
    DWORD needed = 0;
    // The first call is expected to fail and report the size; a buffer of at least 1 byte keeps
    // data() usable, and an empty result means the second call failed.
    query(nullptr, 0, &needed);
    std::vector<char> buffer(needed ? needed : 1);
    if (!query(buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) buffer.clear();
    return buffer;
}

std::string text(const char* value) { return value ? value : ""; }

// Runs `read` on the service opened for its configuration; false when it cannot be
// opened or `read` says so.
template <typename Read>
bool withServiceConfig(const std::string& name, Read read) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return false;
    SC_HANDLE service = OpenServiceA(manager, name.c_str(), SERVICE_QUERY_CONFIG);
    bool ok = service && read(service);
    // Saved before the close calls, which may change it, so callers see the error from opening or
    // reading.
    DWORD error = GetLastError();
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    SetLastError(error);
    return ok;
}

}  // namespace

bool queryServiceConfig(const std::string& name, ServiceConfigView* config) {
    return withServiceConfig(name, [config](SC_HANDLE service) {
        std::vector<char> main = askWithBuffer([service](char* b, DWORD size, DWORD* needed) {
            return QueryServiceConfigA(service, reinterpret_cast<QUERY_SERVICE_CONFIGA*>(b), size, needed);
        });
        std::vector<char> more = askWithBuffer([service](char* b, DWORD size, DWORD* needed) {
            return QueryServiceConfig2A(service, SERVICE_CONFIG_DESCRIPTION, reinterpret_cast<BYTE*>(b), size, needed);
        });
        // Only the main configuration is required; without a description, description stays empty.
        if (main.empty()) return false;
        // The strings point into main, so text copies them into std::string before main is freed.
        const auto* c = reinterpret_cast<const QUERY_SERVICE_CONFIGA*>(main.data());
        *config = ServiceConfigView{c->dwServiceType, c->dwStartType, c->dwErrorControl,
                                    text(c->lpBinaryPathName), text(c->lpServiceStartName),
                                    text(c->lpDisplayName), std::string()};
        if (!more.empty())
            config->description = text(reinterpret_cast<const SERVICE_DESCRIPTIONA*>(more.data())->lpDescription);
        return true;
    });
}

bool queryFailureActions(const std::string& name, FailureActionsView* view) {
    return withServiceConfig(name, [view](SC_HANDLE service) {
        std::vector<char> answer = askWithBuffer([service](char* b, DWORD size, DWORD* needed) {
            return QueryServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, reinterpret_cast<BYTE*>(b), size,
                                        needed);
        });
        // Taken right after the failed query, before anything else can overwrite the last error;
        // it is 0 when the query succeeded.
        view->queryError = answer.empty() ? GetLastError() : 0;
        if (answer.empty()) return false;
        const auto* f = reinterpret_cast<const SERVICE_FAILURE_ACTIONSA*>(answer.data());
        view->resetSeconds = f->dwResetPeriod;
        view->actions.clear();
        // Each action is kept as its type number and its delay in milliseconds, in the order the
        // manager gives them.
        for (DWORD i = 0; i < f->cActions; ++i)
            view->actions.emplace_back(static_cast<uint32_t>(f->lpsaActions[i].Type), f->lpsaActions[i].Delay);
        return true;
    });
}

// A socket_ of -1 means no socket; isOpen and receive always report nothing here.
NotifyListener::NotifyListener(const std::string& path) : socket_(-1), path_(path) {}
NotifyListener::~NotifyListener() = default;
bool NotifyListener::isOpen() const { return false; }
bool NotifyListener::receive(int, std::string*) { return false; }

bool sendControlSignal(ProcessHandle, uint32_t) { return false; }

std::string ownerAndMode(const std::string&) { return std::string(); }

}  // namespace fixture
}  // namespace platform
