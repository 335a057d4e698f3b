// A service for the tests of the service host: the real command line and service base
// around a `run` that leaves a trace. Its ini file (beside it, section "service" as
// usual) may add, in section "probe": "period" (milliseconds per cycle, default 100)
// and "refuse" (1: onStart refuses). Each event is a line in the log beside it (the
// ini path with "log" for "ini"), so a test can see what happened and in what order.
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "service/CServiceBase.h"
#include "app/command_line.h"

#include <cstdlib>
#include <mutex>
#include <string>

namespace {

class ProbeService : public CServiceBase {
public:
    bool init() override {
        bool ok = CServiceBase::init();
        logPath = getIniPath().substr(0, getIniPath().size() - 3) + "log";
        std::string period = platform::readIniString(getIniPath(), "probe", "period");
        periodMs = period.empty() ? 100 : static_cast<uint32_t>(std::strtoul(period.c_str(), nullptr, 10));
        refuse = platform::readIniString(getIniPath(), "probe", "refuse") == "1";
        return ok;
    }

    // Only where this process ran the service (or the console run), not for a switch.
    ~ProbeService() override {
        if (traceDestruction) trace("destroyed");
    }

    bool traceDestruction = false;

    // One cycle: begin, the period, end; the flag is tested only between cycles.
    bool run() override {
        trace("run");
        for (unsigned cycle = 1; isRunning(); ++cycle) {
            trace("cycle " + std::to_string(cycle) + " begin");
            platform::sleepMs(periodMs);
            trace("cycle " + std::to_string(cycle) + " end");
        }
        trace("run ended");
        return true;
    }

    bool onStart() override {
        trace(refuse ? "onStart refused" : "onStart");
        return !refuse;
    }
    void onStop() override { trace("onStop"); }
    void onPause() override { trace("onPause"); }
    void onContinue() override { trace("onContinue"); }

private:
    // The control handler and the service thread both write.
    void trace(const std::string& line) {
        std::lock_guard<std::mutex> lock(traceMutex);
        std::string text = line + "\n";
        platform::AppendFile(logPath).write(text.data(), text.size());
    }

    std::mutex traceMutex;
    std::string logPath;
    uint32_t periodMs = 100;
    bool refuse = false;
};

}  // namespace

int main(int argc, char** argv) {
    ProbeService* service = new ProbeService();
    service->init();
    service->traceDestruction = argc == 1 || (argc == 2 && argv[1][0] == '/' && argv[1][1] == 'd');
    int code = runCommandLine(*service, argc, argv);
    delete service;
    return code;
}
