/*
 * Reads the program's settings from HKEY_LOCAL_MACHINE, and inspects and sets who may read those
 * keys. Each read goes through openKey, which tries the program's own registry view first and, in
 * 64-bit builds, then the 32-bit view. It stops at the first result that is not a missing key.
 * queryRegText and queryRegNumber report their outcome as a RegRead state plus the value's type
 * name, and describeRegistry says which view each key came from. The security half finds keys
 * through openForSecurity and reads or replaces their DACLs.
 */
#include "platform/registry.h"

#include <windows.h>
#include <sddl.h>

#include <cstring>
#include <vector>

namespace platform {

namespace {

// The access flag added to each open, where 0 means the program's own view, and the view's name as
// used in messages.
struct View {
    REGSAM flag;
    const char* name;
};

// The views a key is looked for in, in this order.
#ifdef _WIN64
const View kViews[] = {{0, "the 64-bit registry view"}, {KEY_WOW64_32KEY, "the 32-bit registry view"}};
#else
const View kViews[] = {{0, "the 32-bit registry view"}};
#endif

// Opens `subKey` for query in the first view that has it. Only a key that is missing
// sends the search on: a key that exists but cannot be opened is the answer.
LONG openKey(const char* subKey, HKEY* key, const View** found = nullptr) {
    LONG rc = ERROR_FILE_NOT_FOUND;
    for (const View& view : kViews) {
        rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE | view.flag, key);
        // found is set only on success. Any result other than a missing key ends the search, so a
        // key denied in the first view is reported as denied, not looked up in the next.
        if (rc == ERROR_SUCCESS && found) *found = &view;
        if (rc != ERROR_FILE_NOT_FOUND) break;
    }
    return rc;
}

}  // namespace

RegText queryRegText(const char* subKey, const char* valueName) {
    RegText result;
    HKEY key;
    LONG rc = openKey(subKey, &key);
    // A key that cannot be opened leaves state at its default and carries the error only in code.
    if (rc != ERROR_SUCCESS) {
        result.code = rc;
        return result;
    }
    // One byte more than the query may fill, so the bytes always end as text.
    char data[kRegistryTextBytes + 1] = {0};
    DWORD size = kRegistryTextBytes;
    DWORD type = REG_NONE;
    rc = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    // The first call already left the value's full size in size; this call only re-reads the type,
    // so an overlong text value passes the type check and then fails as TooLong by that size.
    if (rc == ERROR_MORE_DATA) rc = RegQueryValueExA(key, valueName, nullptr, &type, nullptr, nullptr);
    RegCloseKey(key);
    // A missing value gives NoValue with no type name; any other query error below keeps the type
    // name for messages.
    if (rc == ERROR_FILE_NOT_FOUND) {
        result.state = RegRead::NoValue;
        return result;
    }
    result.typeName = registryTypeName(type);
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) {
        result.state = RegRead::NoValue;
        return result;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        result.state = RegRead::WrongType;
        return result;
    }
    if (size > kRegistryTextBytes) {
        result.state = RegRead::TooLong;
        return result;
    }
    // strnlen stops at the first zero byte within size, which drops the stored terminator and
    // anything after an embedded zero, and still ends text stored without one.
    std::string text(data, strnlen(data, size));
    if (type == REG_EXPAND_SZ) {
        char expanded[kRegistryTextBytes + 1] = {0};
        DWORD needed = ExpandEnvironmentStringsA(text.c_str(), expanded, sizeof expanded);
        // needed counts the terminating zero and is 0 on failure; both a failure and a result
        // longer than kRegistryTextBytes with its terminator are reported as TooLong.
        if (needed == 0 || needed > kRegistryTextBytes) {
            result.state = RegRead::TooLong;
            return result;
        }
        text = expanded;
    }
    result.state = RegRead::Found;
    result.text = text;
    return result;
}

RegNumber queryRegNumber(const char* subKey, const char* valueName) {
    RegNumber result;
    HKEY key;
    if (openKey(subKey, &key) != ERROR_SUCCESS) return result;
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = REG_NONE;
    LONG rc = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    // With no buffer, this call stores the value's real size so the check below can report it.
    if (rc == ERROR_MORE_DATA) rc = RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) {
        result.state = RegRead::NoValue;
        return result;
    }
    result.typeName = registryTypeName(type);
    // A REG_DWORD stored as 2 bytes becomes WrongType with " of 2 bytes" after its type name; a
    // REG_QWORD gives WrongType with the plain name.
    if (type != REG_DWORD || size != sizeof value) {
        if (type == REG_DWORD) result.typeName += " of " + std::to_string(size) + " bytes";
        result.state = RegRead::WrongType;
        return result;
    }
    result.state = RegRead::Found;
    result.value = value;
    return result;
}

std::vector<RegValueName> listRegValueNames(const char* subKey) {
    std::vector<RegValueName> names;
    HKEY key;
    if (openKey(subKey, &key) != ERROR_SUCCESS) return names;
    for (DWORD index = 0;; ++index) {
        char name[16384];
        // Reset on each pass, because RegEnumValueA overwrites it with the name's length without
        // the terminator.
        DWORD length = sizeof name;
        // Any result other than success, including the end of the list, stops the enumeration and
        // keeps the names found so far.
        if (RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(RegValueName{std::string(name, length), ""});
    }
    RegCloseKey(key);
    return names;
}

std::vector<std::string> registrySyntaxProblems() { return {}; }

// Names the view the settings came from: that of the first key found (else the
// program's own), and any key that came from another view.
std::string describeRegistry(const std::vector<std::string>& subKeys) {
    // main is the view of the first key that opens, or kViews[0] if none opens. For example, key A
    // only in the 64-bit view and key B only in the 32-bit one give "Settings read from the 64-bit
    // registry view; key HKEY_LOCAL_MACHINE\B read from the 32-bit registry view".
    const View* main = nullptr;
    std::string notes;
    for (const std::string& subKey : subKeys) {
        HKEY key;
        const View* view = nullptr;
        LONG rc = openKey(subKey.c_str(), &key, &view);
        if (rc != ERROR_SUCCESS) {
            notes += "; key HKEY_LOCAL_MACHINE\\" + subKey + " cannot be opened (error " + std::to_string(rc) +
                     "), whose values are the defaults";
            continue;
        }
        // The key is opened only to learn its view.
        RegCloseKey(key);
        if (!main) main = view;
        if (view != main) notes += "; key HKEY_LOCAL_MACHINE\\" + subKey + " read from " + view->name;
    }
    return std::string("Settings read from ") + (main ? main : &kViews[0])->name + notes;
}

bool settingsReadableByOthers(std::string*, uint32_t*) { return false; }

namespace {

// The key in the first view that has it, opened with `access`; made in the program's
// own view when no view has it.
LONG openForSecurity(const char* subKey, REGSAM access, bool create, HKEY* key) {
    // The same search as openKey, but with the caller's access rights; any result other than a
    // missing key is returned at once.
    LONG rc = ERROR_FILE_NOT_FOUND;
    for (const View& view : kViews) {
        rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, access | view.flag, key);
        if (rc != ERROR_FILE_NOT_FOUND) return rc;
    }
    if (!create) return rc;
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, 0, access, nullptr, key, nullptr);
}

// The account's SID as text ("S-1-5-..."); empty when the system does not know it.
std::string sidTextOf(const char* account) {
    // SECURITY_MAX_SID_SIZE holds any SID; a domain name that does not fit makes the lookup fail
    // and the result empty.
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sid;
    char domain[256];
    DWORD domainSize = sizeof domain;
    SID_NAME_USE use;
    if (!LookupAccountNameA(nullptr, account, sid, &sidSize, domain, &domainSize, &use)) return std::string();
    char* text = nullptr;
    // The system allocates the text, and it goes back through LocalFree once copied.
    if (!ConvertSidToStringSidA(sid, &text)) return std::string();
    std::string result = text;
    LocalFree(text);
    return result;
}

bool isEveryLocalUser(PSID sid) {
    // The built-in Users group, Everyone, Authenticated Users and Interactive, compared one by
    // one; a string that does not convert is skipped.
    static const char* const kEveryone[] = {"S-1-5-32-545", "S-1-1-0", "S-1-5-11", "S-1-5-4"};
    for (const char* text : kEveryone) {
        PSID known = nullptr;
        if (!ConvertStringSidToSidA(text, &known)) continue;
        bool same = EqualSid(sid, known) != 0;
        LocalFree(known);
        if (same) return true;
    }
    return false;
}

bool readableByEveryLocalUser(HKEY key) {
    DWORD size = 0;
    // The first call passes no buffer, only to learn the descriptor's size; a size of 0 is treated
    // as not readable.
    RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
    if (size == 0) return false;
    std::vector<BYTE> descriptor(size);
    if (RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor.data(), &size) != ERROR_SUCCESS) return false;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted)) return false;
    if (!present || !dacl) return true;  // no list at all: everyone has every right
    // Any one of these bits counts as reading; KEY_READ, the "KR" right, includes KEY_QUERY_VALUE.
    const ACCESS_MASK reading = KEY_QUERY_VALUE | GENERIC_READ | GENERIC_ALL;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        auto* header = static_cast<ACE_HEADER*>(ace);
        // Only allow entries that apply to the key itself count; inherit-only entries govern
        // subkeys alone.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // SidStart is the first field of the SID stored inside the entry.
        if ((allowed->Mask & reading) && isEveryLocalUser(&allowed->SidStart)) return true;
    }
    return false;
}

}  // namespace

bool protectRegistryKey(const char* subKey, const char* account) {
    // Protected ("P"): nothing inherited from Software, whose list gives Users read.
    // Full control to Administrators and SYSTEM, read to the service's account; the
    // subkeys ("CI") get the same.
    std::string sddl = "D:P(A;CI;KA;;;BA)(A;CI;KA;;;SY)";
    // A null or empty account leaves only Administrators and SYSTEM; an account that cannot be
    // looked up fails before any key is touched.
    if (account && *account) {
        std::string sid = sidTextOf(account);
        if (sid.empty()) return false;
        sddl += "(A;CI;KR;;;" + sid + ")";
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    HKEY key;
    LONG rc = openForSecurity(subKey, WRITE_DAC | READ_CONTROL, true, &key);
    if (rc == ERROR_SUCCESS) {
        rc = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
        RegCloseKey(key);
    }
    LocalFree(descriptor);
    // The registry result is left in the last error for callers; a descriptor that fails to
    // convert returns earlier with the conversion's own error.
    SetLastError(static_cast<DWORD>(rc));
    return rc == ERROR_SUCCESS;
}

std::vector<std::string> registryKeysReadableByUsers(const std::vector<std::string>& subKeys) {
    std::vector<std::string> readable;
    for (const std::string& subKey : subKeys) {
        HKEY key;
        // Keys that are missing or whose security cannot be read are left out of the list, not
        // reported.
        if (openForSecurity(subKey.c_str(), READ_CONTROL, false, &key) != ERROR_SUCCESS) continue;
        if (readableByEveryLocalUser(key)) readable.push_back(subKey);
        RegCloseKey(key);
    }
    return readable;
}

}  // namespace platform
