// The controller side of the service manager on systemd: a unit file per service in
// the unit folder, and systemctl for enable, disable, start, stop, signals and state.
#include "platform/service_manager.h"

#include "platform/posix/systemd_protocol.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace platform {

namespace {

thread_local uint32_t g_lastError = 0;

// The manager (empty name) or one service, as opened.
struct Opened {
    std::string unitFolder;
    std::string name;

    std::string unitPath() const { return unitFolder + "/" + name + ".service"; }
    std::string unitName() const { return name + ".service"; }
};

Opened* opened(ServiceHandle h) { return reinterpret_cast<Opened*>(h); }

ServiceHandle fail(int code) {
    setServiceError(code);
    return kNoService;
}

bool failed(int code) {
    setServiceError(code);
    return false;
}

std::string environmentOr(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value && *value ? value : fallback;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Where units go; tests point it elsewhere.
std::string unitFolder() { return environmentOr("UASYNC_SYSTEMD_UNIT_DIR", "/etc/systemd/system"); }

// systemd's own test (sd_booted); tests point it elsewhere.
bool systemdRuns() { return isDirectory(environmentOr("UASYNC_SYSTEMD_RUN_DIR", "/run/systemd/system")); }

// Letters, digits and ":_.-", not starting with "." or "-" (systemctl would take it
// for an option), short enough for a unit name.
bool isValidServiceName(const char* name) {
    size_t length = name ? std::strlen(name) : 0;
    if (length == 0 || length > 200 || name[0] == '.' || name[0] == '-') return false;
    for (size_t i = 0; i < length; ++i) {
        char c = name[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
                  c == '_' || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// ---- systemctl ----------------------------------------------------------------------

// Runs systemctl with `args` (its standard output into `output` when asked, its
// errors nowhere) and returns its exit code, -1 when it could not run.
int systemctl(const std::vector<std::string>& args, std::string* output = nullptr) {
    std::vector<char*> argv;
    std::string program = "systemctl", quiet = "--no-ask-password";
    argv.push_back(&program[0]);
    argv.push_back(&quiet[0]);
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (output && pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A service process blocks its control signals; the child must not inherit that.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, "systemctl", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (output) {
        close(pipeFds[1]);
        char buffer[4096];
        ssize_t n;
        while (spawned == 0 && (n = read(pipeFds[0], buffer, sizeof buffer)) != 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            if (output->size() < 65536) output->append(buffer, static_cast<size_t>(n));
        }
        close(pipeFds[0]);
    }
    if (spawned != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool systemctlSucceeds(const std::vector<std::string>& args) { return systemctl(args) == 0; }

// ---- states ---------------------------------------------------------------------------

// A running service refines its state with the STATUS= texts it sends, the state
// before any activity line; "stopped" while the process is still active means it is
// on its way out.
uint32_t stateOfActiveUnit(const std::string& statusText) {
    std::string stateText = statusText.substr(0, statusText.find(kActivitySeparator));
    for (uint32_t state = kStateStopped; state <= kStatePaused; ++state) {
        if (stateText == statusTextOf(state)) return state == kStateStopped ? kStateStopPending : state;
    }
    return kStateRunning;
}

ServiceStatus recordFor(uint32_t state) {
    bool takesControls = state == kStateRunning || state == kStatePaused;
    return ServiceStatus{kServiceOwnProcess, state, takesControls ? kAcceptStopPauseContinue : 0u, 0, 0, 0, 0};
}

// The service's state as systemd has it: its ActiveState, refined by the STATUS= text
// of a running service.
bool queryState(const Opened& service, ServiceStatus* status) {
    if (!systemdRuns()) {
        *status = recordFor(kStateStopped);  // nothing runs under a systemd that does not run
        return true;
    }
    std::string output;
    if (systemctl({"show", "--property=ActiveState", "--property=StatusText", "--", service.unitName()}, &output) != 0)
        return failed(EIO);
    std::string activeState, statusText, line;
    std::istringstream lines(output);
    while (std::getline(lines, line)) {
        if (line.rfind("ActiveState=", 0) == 0) activeState = line.substr(12);
        if (line.rfind("StatusText=", 0) == 0) statusText = line.substr(11);
    }
    uint32_t state = kStateStopped;
    if (activeState == "active" || activeState == "reloading") {
        state = stateOfActiveUnit(statusText);
    } else if (activeState == "activating") {
        state = kStateStartPending;
    } else if (activeState == "deactivating") {
        state = kStateStopPending;
    }
    *status = recordFor(state);
    return true;
}

// ---- the unit file --------------------------------------------------------------------

bool hasControlCharacter(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

// A value may not break its line, nor continue it (a trailing backslash).
bool isWritableValue(const std::string& text) {
    return !hasControlCharacter(text) && (text.empty() || text.back() != '\\');
}

// "%" starts a specifier in unit files.
std::string escapeSpecifiers(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// systemd refuses an executable (or a folder) whose path holds a quote or a backslash.
bool isSafeUnitPath(const std::string& path) {
    return !path.empty() && path[0] == '/' && isWritableValue(path) && path.find_first_of("\\\"'") == std::string::npos;
}

// Quoted, for a path with spaces; a path is never subject to "$" expansion.
std::string quotedPath(const std::string& path) { return "\"" + escapeSpecifiers(path) + "\""; }

bool userExists(const char* account) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    return getpwnam_r(account, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr;
}

// The account's primary group, for Group=; empty when it has none by name.
std::string primaryGroupOf(const char* account) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(account, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::string();
    struct group groupEntry {};
    struct group* group = nullptr;
    std::vector<char> groupBuffer(16384);
    if (getgrgid_r(found->pw_gid, &groupEntry, groupBuffer.data(), groupBuffer.size(), &group) != 0 || !group)
        return std::string();
    return group->gr_name;
}

// The service needs the network (its two servers, a database server) and the notify
// socket, writes only its own folders, and nothing else of the system: everything
// systemd can take away from it is taken away.
const char kSandbox[] =
    "PrivateTmp=yes\n"
    "PrivateDevices=yes\n"
    "PrivateMounts=yes\n"
    "PrivateUsers=yes\n"
    "NoNewPrivileges=yes\n"
    "CapabilityBoundingSet=\n"
    "AmbientCapabilities=\n"
    "RestrictAddressFamilies=AF_INET AF_UNIX\n"
    "RestrictNamespaces=yes\n"
    "RestrictRealtime=yes\n"
    "RestrictSUIDSGID=yes\n"
    "LockPersonality=yes\n"
    "MemoryDenyWriteExecute=yes\n"
    "RemoveIPC=yes\n"
    "ProtectClock=yes\n"
    "ProtectHostname=yes\n"
    "ProtectKernelLogs=yes\n"
    "ProtectKernelModules=yes\n"
    "ProtectKernelTunables=yes\n"
    "ProtectControlGroups=yes\n"
    "ProtectProc=invisible\n"
    "ProcSubset=pid\n"
    "KeyringMode=private\n"
    "DevicePolicy=closed\n"
    "SystemCallArchitectures=native\n"
    "SystemCallFilter=@system-service\n"
    "SystemCallFilter=~@privileged @resources\n"
    // A call outside the filter fails rather than killing the service: SQLite, run as
    // root, tries to hand its new journal files to the database's owner.
    "SystemCallErrorNumber=EPERM\n";

// Quoted, so that a path with spaces stays one; "-" first: a folder that does not
// exist is passed over rather than failing the start.
std::string writablePathList(const ServiceCreation& c) {
    std::string list;
    for (const std::string& folder : c.writableFolders) list += " " + quotedPath(folder);
    // Room for a database of its own (an SQLite file), as the package has it.
    list += " \"-/var/lib/" + escapeSpecifiers(c.name) + "\"";
    return list.substr(1);
}

// What the service reads besides the unit, as /i was run: the settings file and the
// ODBC configuration named by the environment, so that the service reads what /i read.
const char* const kPassedVariables[] = {"UASYNC_REGISTRY", "ODBCINI", "ODBCSYSINI"};

struct PassedVariable {
    std::string name;
    std::string path;  // absolute: the service does not start in /i's folder
};

// False when a value cannot go into a unit (a control character).
bool passedEnvironment(std::vector<PassedVariable>* out) {
    for (const char* name : kPassedVariables) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string path = value;
        if (path[0] != '/') {
            char here[4096];
            if (!getcwd(here, sizeof here)) return false;
            path = std::string(here) + "/" + path;
        }
        if (!isWritableValue(path)) return false;
        out->push_back({name, path});
    }
    return true;
}

// Environment="NAME=value": quoted with C escapes, "%" doubled, "$" taken literally.
std::string environmentLine(const PassedVariable& v) {
    std::string quoted;
    for (char c : escapeSpecifiers(v.name + "=" + v.path)) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return "Environment=\"" + quoted + "\"\n";
}

bool isUnderHome(const std::string& path) {
    for (const char* home : {"/home", "/root", "/run/user"}) {
        size_t length = std::strlen(home);
        if (path.compare(0, length, home) == 0 && (path.size() == length || path[length] == '/')) return true;
    }
    return false;
}

// Home folders stay hidden, unless the service is to write in one or read a file named
// by its environment there: a writable folder cannot be opened up below a hidden one,
// but can below a read-only one.
const char* protectHome(const ServiceCreation& c, const std::vector<PassedVariable>& environment) {
    for (const std::string& folder : c.writableFolders) {
        if (isUnderHome(folder)) return "ProtectHome=read-only\n";
    }
    for (const PassedVariable& v : environment) {
        if (isUnderHome(v.path)) return "ProtectHome=read-only\n";
    }
    return "ProtectHome=yes\n";
}

// The folders the service writes must exist when systemd starts it (it refuses to
// start otherwise): those missing are made, the last one for the unit's user and its
// group, their parents as root's. A folder that exists is left as it is.
bool makeWritableFolders(const ServiceCreation& c) {
    uid_t owner = 0;
    gid_t group = 0;
    if (c.account) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (getpwnam_r(c.account, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return failed(ENOENT);
        owner = found->pw_uid;
        group = found->pw_gid;
    }
    for (const std::string& folder : c.writableFolders) {
        if (isDirectory(folder)) continue;
        for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
            std::string parent = folder.substr(0, slash);
            if (mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) return failed(errno);
        }
        if (mkdir(folder.c_str(), 0750) != 0 && errno != EEXIST) return failed(errno);
        if (!isDirectory(folder)) return failed(ENOTDIR);
        // Not through the process's umask: the service's folder, for it and its group.
        if (chown(folder.c_str(), owner, group) != 0 || chmod(folder.c_str(), 0750) != 0) return failed(errno);
    }
    return true;
}

std::string unitText(const std::string& description, const ServiceCreation& c,
                     const std::vector<PassedVariable>& environment) {
    std::string text = "[Unit]\nDescription=" + escapeSpecifiers(description) + "\n";
    text += "Documentation=man:uasync(8)\nWants=network-online.target\nAfter=network-online.target\n";
    text += "\n[Service]\nType=notify\n";
    text += "ExecStart=" + quotedPath(c.binaryPath) + "\n";
    if (c.account) {
        text += "User=" + escapeSpecifiers(c.account) + "\n";
        std::string group = primaryGroupOf(c.account);
        if (!group.empty()) text += "Group=" + escapeSpecifiers(group) + "\n";
    }
    for (const PassedVariable& v : environment) text += environmentLine(v);
    text += "Restart=on-failure\n";
    if (c.stopTimeoutSeconds) text += "TimeoutStopSec=" + std::to_string(c.stopTimeoutSeconds) + "\n";
    text += "ReadWritePaths=" + writablePathList(c) + "\n";
    text += std::string("UMask=0027\nProtectSystem=strict\n") + protectHome(c, environment);
    text += kSandbox;
    return text + "\n[Install]\nWantedBy=multi-user.target\n";
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Creates the file, refusing one that exists; nothing is left behind on failure.
bool writeNewFile(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return failed(errno);
    bool ok = writeAll(fd, bytes);
    int error = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(path.c_str());
        return failed(error ? error : EIO);
    }
    return true;
}

// Replaces the file through a temporary beside it, so a failure keeps the old one.
bool replaceFile(const std::string& path, const std::string& bytes) {
    std::string temporary = path + ".new";
    unlink(temporary.c_str());
    if (!writeNewFile(temporary, bytes)) return false;
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        unlink(temporary.c_str());
        return failed(error);
    }
    return true;
}

bool validCreation(const ServiceCreation& c) {
    if (!isValidServiceName(c.name) || !c.binaryPath || !isSafeUnitPath(c.binaryPath)) return false;
    for (const std::string& folder : c.writableFolders) {
        if (!isSafeUnitPath(folder)) return false;
    }
    if (c.displayName && !isWritableValue(c.displayName)) return false;
    return !c.account || (isWritableValue(c.account) && userExists(c.account));
}

}  // namespace

void setServiceError(int code) { g_lastError = static_cast<uint32_t>(code); }

uint32_t lastError() { return g_lastError; }

std::string systemErrorText(uint32_t code) { return std::strerror(static_cast<int>(code)); }

ServiceHandle openServiceManager(uint32_t) {
    std::string folder = unitFolder();
    if (!isDirectory(folder)) return fail(ENOENT);
    return reinterpret_cast<ServiceHandle>(new Opened{folder, std::string()});
}

ServiceHandle openService(ServiceHandle manager, const char* name, uint32_t) {
    if (manager == kNoService) return fail(EBADF);
    if (!isValidServiceName(name)) return fail(EINVAL);
    Opened service{opened(manager)->unitFolder, name};
    if (!isFile(service.unitPath())) return fail(ENOENT);
    return reinterpret_cast<ServiceHandle>(new Opened(service));
}

ServiceHandle createService(ServiceHandle manager, const ServiceCreation& c) {
    if (manager == kNoService) return fail(EBADF);
    std::vector<PassedVariable> environment;
    if (!validCreation(c) || !passedEnvironment(&environment)) return fail(EINVAL);
    Opened service{opened(manager)->unitFolder, c.name};
    if (isFile(service.unitPath())) return fail(EEXIST);
    if (!makeWritableFolders(c)) return kNoService;
    // The display name stands in until a description is set.
    if (!writeNewFile(service.unitPath(), unitText(c.displayName ? c.displayName : "", c, environment)))
        return kNoService;
    if (systemdRuns()) {
        systemctlSucceeds({"daemon-reload"});
        if (!systemctlSucceeds({"enable", "--quiet", "--", service.unitName()})) {
            unlink(service.unitPath().c_str());
            systemctlSucceeds({"daemon-reload"});
            return fail(EIO);
        }
    }
    return reinterpret_cast<ServiceHandle>(new Opened(service));
}

// The unit restarts on failure from its creation; systemd spaces the restarts itself.
bool setServiceRestarts(ServiceHandle service, const std::vector<uint32_t>&) {
    if (service == kNoService) return failed(EBADF);
    return true;
}

bool setServiceDescription(ServiceHandle service, const char* description) {
    if (service == kNoService || !description) return failed(EBADF);
    if (!*description) return true;  // keeps the display name
    if (!isWritableValue(description)) return failed(EINVAL);
    const Opened& s = *opened(service);
    std::ifstream in(s.unitPath(), std::ios::binary);
    if (!in) return failed(ENOENT);
    std::string text, line;
    bool replaced = false;
    while (std::getline(in, line)) {
        if (!replaced && line.rfind("Description=", 0) == 0) {
            line = "Description=" + escapeSpecifiers(description);
            replaced = true;
        }
        text += line + "\n";
    }
    if (!replaceFile(s.unitPath(), text)) return false;
    if (systemdRuns()) systemctlSucceeds({"daemon-reload"});
    return true;
}

bool deleteService(ServiceHandle service) {
    if (service == kNoService) return failed(EBADF);
    const Opened& s = *opened(service);
    bool managed = systemdRuns();
    if (managed) systemctlSucceeds({"disable", "--quiet", "--", s.unitName()});
    if (unlink(s.unitPath().c_str()) != 0) return failed(errno);
    if (managed) systemctlSucceeds({"daemon-reload"});
    return true;
}

bool controlService(ServiceHandle service, uint32_t control, ServiceStatus* status) {
    if (service == kNoService) return failed(EBADF);
    const Opened& s = *opened(service);
    ServiceStatus now{};
    if (!queryState(s, &now)) return false;
    *status = now;
    if (control < kControlStop || control > kControlInterrogate) return failed(EINVAL);
    if (now.currentState == kStateStopped) return failed(ESRCH);
    if (control == kControlInterrogate) return true;
    bool sent = false;
    if (control == kControlStop) {
        sent = systemctlSucceeds({"stop", "--no-block", "--", s.unitName()});
    } else {
        const char* signal = control == kControlPause ? "--signal=SIGUSR1" : "--signal=SIGUSR2";
        sent = systemctlSucceeds({"kill", "--kill-who=main", signal, "--", s.unitName()});
    }
    if (!sent) return failed(EIO);
    queryState(s, status);
    return true;
}

bool queryServiceStatus(ServiceHandle service, ServiceStatus* status) {
    if (service == kNoService) return failed(EBADF);
    return queryState(*opened(service), status);
}

bool startService(ServiceHandle service) {
    if (service == kNoService) return failed(EBADF);
    const Opened& s = *opened(service);
    if (!systemdRuns()) return failed(ENOTSUP);
    ServiceStatus now{};
    if (!queryState(s, &now)) return false;
    if (now.currentState != kStateStopped) return failed(EALREADY);
    if (!systemctlSucceeds({"start", "--no-block", "--", s.unitName()})) return failed(EIO);
    return true;
}

void closeServiceHandle(ServiceHandle handle) { delete opened(handle); }

namespace {

// The settings of a unit file and its drop-ins that confine writing, in the order
// systemd reads them.
struct Confinement {
    bool strict = false;
    std::vector<std::string> writable;
};

void readConfinement(const std::string& path, Confinement& c) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 14, "ProtectSystem=") == 0) {
            c.strict = line.substr(14) == "strict";
        } else if (line.compare(0, 15, "ReadWritePaths=") == 0) {
            std::istringstream words(line.substr(15));
            std::string word;
            bool any = false;
            while (words >> word) {
                any = true;
                // "-" (ignore a missing path) and "+" prefixes change nothing here.
                while (!word.empty() && (word[0] == '-' || word[0] == '+')) word.erase(0, 1);
                c.writable.push_back(word);
            }
            if (!any) c.writable.clear();  // an empty assignment resets the list
        }
    }
}

bool isUnder(const std::string& folder, std::string root) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return folder == root || (folder.compare(0, root.size(), root) == 0 &&
                              (root == "/" || (folder.size() > root.size() && folder[root.size()] == '/')));
}

}  // namespace

// Where the package puts its unit; tests point it elsewhere.
std::string packagedUnitFolder() { return environmentOr("UASYNC_PACKAGE_UNIT_DIR", "/lib/systemd/system"); }

std::string packagedServiceUnit(const std::string& name) {
    std::string unit = packagedUnitFolder() + "/" + name + ".service";
    return !name.empty() && isFile(unit) ? unit : std::string();
}

bool serviceMayWrite(const std::string& name, const std::string& folder, std::string& why) {
    std::string packaged = packagedUnitFolder();
    std::string unit;
    for (const std::string& dir : {unitFolder(), packaged}) {
        if (isFile(dir + "/" + name + ".service")) {
            unit = dir + "/" + name + ".service";
            break;
        }
    }
    if (unit.empty()) return true;
    Confinement c;
    readConfinement(unit, c);
    for (const std::string& dir : {packaged, unitFolder()}) {
        std::string dropIns = dir + "/" + name + ".service.d";
        DIR* d = opendir(dropIns.c_str());
        if (!d) continue;
        std::vector<std::string> files;
        while (dirent* e = readdir(d)) {
            std::string file = e->d_name;
            if (file.size() > 5 && file.compare(file.size() - 5, 5, ".conf") == 0) files.push_back(file);
        }
        closedir(d);
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) readConfinement(dropIns + "/" + file, c);
    }
    if (!c.strict) return true;
    char resolved[PATH_MAX];
    std::string real = realpath(folder.c_str(), resolved) ? resolved : folder;
    for (const std::string& root : c.writable)
        if (isUnder(real, root) || isUnder(folder, root)) return true;
    why = "the unit " + unit + " keeps the file system read-only (ProtectSystem=strict) and no ReadWritePaths= of it "
          "or of its drop-ins holds " + folder + ": add it in a drop-in (systemctl edit " + name + ")";
    return false;
}

}  // namespace platform
