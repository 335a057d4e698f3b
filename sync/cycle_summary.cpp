/*
 * Turns a cycle's counts into the one status line given to the service manager. With the database
 * unreachable it shows only the waiting markers; otherwise it shows the updated and failed counts.
 */
#include "sync/cycle_summary.h"

#include "sync/SyncService.h"
#include "sync/text_format.h"

std::string describeCycle(const CycleSummary& summary, const std::string& endedAt) {
    if (!summary.databaseReachable) {
        return formatText("last cycle %s: %lu marker%s waiting; database unreachable", endedAt.c_str(),
                          static_cast<unsigned long>(summary.waiting), summary.waiting == 1 ? "" : "s");
    }
    // Empty when every update found its row, so the usual line stays "12 updated, 1 failed".
    std::string noRow =
        summary.noRow ? formatText(", %lu without a row", static_cast<unsigned long>(summary.noRow)) : std::string();
    return formatText("last cycle %s: %lu updated, %lu failed%s; database reachable", endedAt.c_str(),
                      static_cast<unsigned long>(summary.updated), static_cast<unsigned long>(summary.failed),
                      noRow.c_str());
}

void SyncService::reportCycle(const CycleSummary& summary) {
    // Outside a service manager that shows it, not even the text is made.
    if (!takesActivity()) return;
    reportActivity(describeCycle(summary, currentTimestamp()));
}
