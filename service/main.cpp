// The one executable: installer, controller, service and console runner.
#include "profile_client/parser_lock.h"
#include "sync/SyncService.h"

#include <new>

int main(int argc, char** argv) {
    // Allocation failure ends the process with -1 before the parser lock or the settings are
    // touched.
    CServiceBase* service = new (std::nothrow) SyncService();
    if (!service) return -1;
    parser_lock_init();
    service->init();
    // Only an argument beginning "/d" runs the work here, on the console; onStop follows even when
    // onStart refuses.
    if (argc == 2 && argv[1][0] == '/' && argv[1][1] == 'd') {
        service->setRunning(true);
        if (service->onStart()) service->run();
        service->onStop();
    }
    delete service;
    return 0;
}
