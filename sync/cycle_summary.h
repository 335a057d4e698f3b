// What one polling cycle with marker files did, told to the service manager so that
// its status answers "is it working?" at a glance.
#pragma once
#include <cstddef>
#include <string>

struct CycleSummary {
    size_t updated = 0;
    size_t failed = 0;
    size_t noRow = 0;    // updates that ran but found no row with their key
    size_t waiting = 0;  // left for the next cycle, the database being unreachable
    bool databaseReachable = true;
};

// "last cycle 2026-12-12 21:40:03: 12 updated, 1 failed; database reachable" (with ", 2
// without a row" after the failed when updates found no row), or with
// the database unreachable "...: 3 markers waiting; database unreachable".
std::string describeCycle(const CycleSummary& summary, const std::string& endedAt);
