// The one executable: installer, controller, service and console runner.
#include "profile_client/parser_lock.h"
#include "app/command_line.h"
#include "sync/SyncService.h"

#include <new>

int main(int argc, char** argv) {
    CServiceBase* service = new (std::nothrow) SyncService();
    if (!service) return -1;
    // Before any query can run, whatever the command line asks.
    parser_lock_init();
    service->init();
    int code = runCommandLine(*service, argc, argv);
    delete service;
    return code;
}
