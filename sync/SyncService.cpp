/*
 * Implements the start checks of the synchronisation service. Before the polling loop begins, it
 * logs each obstacle it finds: settings readable by other users, unreadable registry keys, a
 * marker folder that cannot be listed, and a log folder that cannot be made. Under the service
 * manager, it gathers these into one system event-log entry.
 */
#include "sync/SyncService.h"

#include "platform/event_log.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/service_manager.h"
#include "sync/text_format.h"

SyncService::SyncService() = default;

SyncService::~SyncService() = default;

int SyncService::startLogKind() const {
    // Goes to the Error log only under the service manager with output not kept; otherwise the
    // warning goes to the console.
    return underServiceManager() && !platform::serviceOutputIsKept() ? kLogError : kLogConsole;
}

bool SyncService::onStart() {
    std::string path;
    uint32_t mode = 0;
    if (platform::settingsReadableByOthers(&path, &mode)) {
        writeLog(formatText("Settings file %s can be read by every user (mode %04o), passwords included; "
                            "take the read right away from others (chmod o-rwx)",
                            path.c_str(), static_cast<unsigned>(mode))
                     .c_str(),
                 startLogKind());
    }
    warnReadableKeys();
    // What keeps the service from working as configured, each named in the Error log;
    // under the service manager, where that log itself may be out of reach, also once in
    // the system's event log.
    std::vector<std::string> problems;
    for (const std::string& key : unreadableKeys)
        problems.push_back("settings key HKEY_LOCAL_MACHINE\\" + key + " cannot be read, its values are the defaults");
    std::vector<platform::FolderEntry> entries;
    std::string reason;
    if (!platform::listFolder(mainPath, "*.msg", entries, reason)) {
        problems.push_back(formatText("Main Path %s cannot be listed: %s", mainPath, reason.c_str()));
        // Kept so that later cycles know this listing failure was already logged.
        listingFailure = reason;
    }
    if (!platform::createFolders(logPath)) problems.push_back(formatText("Log Path %s cannot be made or reached", logPath));
    std::string all;
    for (const std::string& problem : problems) {
        writeLog(problem.c_str(), kLogError);
        // Joined with "; ": problems A and B give "A; B" for the single event entry.
        all += (all.empty() ? "" : "; ") + problem;
    }
    if (!all.empty() && underServiceManager())
        platform::reportEvent(getName(), platform::kEventError, "The service could not start as configured: " + all);
    // Always true: problems are reported but never keep the service from starting.
    return true;
}
