#include "sync/SyncService.h"

#include "platform/registry.h"
#include "sync/text_format.h"

SyncService::SyncService() = default;

SyncService::~SyncService() = default;

bool SyncService::onStart() {
    std::string path;
    uint32_t mode = 0;
    if (platform::settingsReadableByOthers(&path, &mode)) {
        writeLog(formatText("Settings file %s can be read by every user (mode %04o), passwords included; "
                            "take the read right away from others (chmod o-rwx)",
                            path.c_str(), static_cast<unsigned>(mode))
                     .c_str(),
                 kLogConsole);
    }
    return true;
}
