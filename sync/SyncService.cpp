#include "sync/SyncService.h"

SyncService::SyncService() = default;

SyncService::~SyncService() = default;
