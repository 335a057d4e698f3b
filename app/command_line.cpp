#include "app/command_line.h"

#include "platform/console.h"
#include "platform/service_manager.h"
#include "service/CServiceBase.h"
#include "uasync_version.h"

#include <cstring>
#include <string>

namespace {

// The console texts, in EUC-KR.
// "서비스가 정상적으로 설치 되었습니다.\n"
const char kInstalledText[] =
    "\xbc\xad\xba\xf1\xbd\xba\xb0\xa1 \xc1\xa4\xbb\xf3\xc0\xfb\xc0\xb8\xb7\xce "
    "\xbc\xb3\xc4\xa1 \xb5\xc7\xbe\xfa\xbd\xc0\xb4\xcf\xb4\xd9.\n";
// "보안을 위해 설정 파일의 id/pw를 삭제하시기 바랍니다." (no line break)
const char kRemoveCredentialsText[] =
    "\xba\xb8\xbe\xc8\xc0\xbb \xc0\xa7\xc7\xd8 \xbc\xb3\xc1\xa4 \xc6\xc4\xc0\xcf\xc0\xc7 "
    "id/pw\xb8\xa6 \xbb\xe8\xc1\xa6\xc7\xcf\xbd\xc3\xb1\xe2 \xb9\xd9\xb6\xf8\xb4\xcf\xb4\xd9.";
// "서비스 설치를 실패하였습니다.\n"
const char kInstallFailedText[] =
    "\xbc\xad\xba\xf1\xbd\xba \xbc\xb3\xc4\xa1\xb8\xa6 \xbd\xc7\xc6\xd0\xc7\xcf\xbf\xb4\xbd\xc0\xb4\xcf\xb4\xd9.\n";
// "서비스가 정상적으로 제거 되었습니다." (no line break)
const char kRemovedText[] =
    "\xbc\xad\xba\xf1\xbd\xba\xb0\xa1 \xc1\xa4\xbb\xf3\xc0\xfb\xc0\xb8\xb7\xce "
    "\xc1\xa6\xb0\xc5 \xb5\xc7\xbe\xfa\xbd\xc0\xb4\xcf\xb4\xd9.";

bool installService(CServiceBase& service) {
    std::string packaged = platform::packagedServiceUnit(service.getName());
    if (!packaged.empty()) {
        // A second unit of the same name would shadow the package's, run as root and
        // outlive the package's removal.
        platform::consoleWrite(("The package runs this service through " + packaged +
                                ": /i would write a second unit in its place. Use \"systemctl enable --now " +
                                service.getName() + "\" instead.\n")
                                   .c_str());
        return false;
    }
    if (service.install()) {
        platform::consoleWrite(kInstalledText);
        platform::consoleWrite(kRemoveCredentialsText);
    } else {
        platform::consoleWrite(kInstallFailedText);
    }
    return true;  // its own texts say how it went
}

// A control switch that failed says why, with the system's text and code, and the
// process ends non-zero: a script or an operator at a prompt without the rights sees it.
bool failureShown(CServiceBase& service) {
    const std::string& text = service.lastErrorText();
    if (text.empty()) return false;
    std::string line = text;
    if (uint32_t code = service.lastErrorCode())
        line += " : " + platform::systemErrorText(code) + " (" + std::to_string(code) + ")";
    line += "\n";
    platform::consoleWrite(line.c_str());
    return true;
}

// Which program and which release: what an operator quotes first.
bool printVersion(CServiceBase&) {
    platform::consoleWrite("uasync " UASYNC_VERSION "\n");
    return true;
}

bool uninstallService(CServiceBase& service) {
    if (service.uninstall()) {
        platform::consoleWrite(kRemovedText);
        return true;
    }
    return !failureShown(service);
}

bool startService(CServiceBase& service) {
    service.start(false);
    return !failureShown(service);
}
bool stopService(CServiceBase& service) {
    service.stop();
    return !failureShown(service);
}
bool pauseService(CServiceBase& service) {
    service.pause();
    return !failureShown(service);
}
bool continueService(CServiceBase& service) {
    service.start(true);
    return !failureShown(service);
}

// The service's own work in this process, as serviceMain would run it; nothing here
// clears `running`, so it goes on until the process is ended from outside.
bool runInConsole(CServiceBase& service) {
    service.setRunning(true);
    if (service.onStart()) service.run();
    service.onStop();
    return true;
}

struct Switch {
    const char* text;  // compared by its two characters
    bool (*action)(CServiceBase&);  // false: it failed, and said so
};

// In this order: the first match acts.
const Switch kSwitches[] = {
    {"/i", installService}, {"/u", uninstallService}, {"/s", startService}, {"/q", stopService},
    {"/p", pauseService},   {"/c", continueService},  {"/d", runInConsole},
    {"/v", printVersion},   {"-v", printVersion},
};

}  // namespace

int runCommandLine(CServiceBase& service, int argc, char** argv) {
    if (argc == 1) {
        service.execute();
    } else if (argc == 2 && std::strncmp(argv[1], "/t", 2) == 0) {
        return service.checkSettings();
    } else if (argc == 2) {
        // The long form as other programs have it; by its first two characters alone
        // any "--" word would match.
        if (std::strcmp(argv[1], "--version") == 0) {
            printVersion(service);
            return 0;
        }
        for (const Switch& s : kSwitches) {
            if (std::strncmp(argv[1], s.text, 2) == 0) return s.action(service) ? 0 : 1;
        }
    }
    return 0;
}
