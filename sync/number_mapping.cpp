// MIN to MDN through the mapping server.
#include "profile_client/mapping_info.h"
#include "profile_client/text_fit.h"
#include "sync/SyncService.h"
#include "sync/text_format.h"

#include <cstring>
#include <memory>

int SyncService::MinToMdn(char* number, int* transientCode) {
    // Some 17 kilobytes: on the heap, for this call only (getMappingInfo clears it).
    std::unique_ptr<SearchInfo> info(new SearchInfo);
    char id[sizeof uaProfileId], pw[sizeof uaProfilePw];
    accountCopy(id, pw);
    int code = getMappingInfo(id, pw, number, "min", info.get());
    if (code != 0 && transientCode && isTransientQueryResult(code)) {
        *transientCode = code;
        return 0;
    }
    if (code != 0) {
        writeLog(formatText("MinToMdn() - getMappingInfo returns %d at %s", code, number).c_str(), kLogUAProfile);
        return 0;
    }
    const char* mdn = getValue(info.get(), "mdn");
    if (!mdn) {
        writeLog(formatText("MinToMdn() - getValue(&SearchInfo,%s) error", number).c_str(), kLogUAProfile);
        return 0;
    }
    // The number field holds 15 characters: a longer MDN fails the file rather than
    // being cut into another subscriber's number.
    if (!copy_fits(number, kNumberField, mdn, std::strlen(mdn))) {
        writeLog(formatText("MinToMdn() - mdn longer than 15 characters at %s", number).c_str(), kLogUAProfile);
        return 0;
    }
    return 1;
}
