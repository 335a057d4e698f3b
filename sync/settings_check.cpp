// The settings check of "/t": what is in effect, then whether the service can work
// with it, stopping at the first problem.
#include "platform/console.h"
#include "platform/files.h"
#include "platform/service_manager.h"
#include "profile_client/client_config.h"
#include "profile_client/mapping_info.h"
#include "sync/SyncService.h"
#include "sync/server_watch.h"
#include "sync/text_format.h"

#include <memory>
#include <string>

namespace {

// Each line goes to the console with its own line break.
void say(const std::string& line) { platform::consoleWrite((line + "\n").c_str()); }

// It returns 1 so that checkSettings can return the problem's result directly.
int problem(const std::string& reason) {
    say("Problem: " + reason);
    return 1;
}

// Creates and deletes a file in the folder; the system's reason when it cannot.
bool folderWritable(const std::string& folder, std::string& why) {
    // The probe file is created and then deleted, so a passing check leaves the folder as it was.
    std::string probe = folder + platform::kPathSeparator + ".uasync-check";
    if (!platform::createEmptyFile(probe)) {
        why = "a file cannot be created in it";
        return false;
    }
    // deleteFile fills why with its reason, which is then wrapped with what failed.
    if (!platform::deleteFile(probe, why)) {
        why = "a file made in it cannot be deleted (" + why + ")";
        return false;
    }
    return true;
}

// What a query's result code says of the server, in words.
std::string resultInWords(int code) {
    switch (code) {
        case -11: return "lookup or socket failure";
        case -12: return "connection refused";
        case -13: return "name lookup timed out";
        case -14: return "connect timed out";
        case -15: return "request could not be sent whole";
        case -16: return "no answer (receive failed or the server closed)";
        case -17: return "timed out waiting for the answer";
        case 401:
            // The realm of both servers comes from Profile Server: a wrong host there
            // is refused like a wrong password.
            return std::string("HTTP 401: the account was refused (Digest realm ") + client_realm() +
                   ", which follows Profile Server)";
        case 403: return "HTTP 403: the account is not allowed";
        // For other codes, a positive one is named as an HTTP status, such as "HTTP status 404".
        // Zero or a negative one is named as a code, such as "code -3".
        default: return formatText(code > 0 ? "HTTP status %d" : "code %d", code);
    }
}

}  // namespace

int SyncService::checkSettings() {
    say(settingsSourceLine());
    for (const SettingNote& note : settingNotes) {
        // A refused setting shows its refusal in place of its origin.
        std::string origin = note.refusal.empty() ? note.origin : "refused: " + note.refusal;
        say("  " + note.name + " = " + note.shown + " (" + origin + ")");
    }
    if (name.empty())
        say("The ini file " + iniPath + " names no service (section \"service\"): /i cannot install it");
    else
        say(formatText("Service %s (\"%s\"), description \"%s\", account %s, from the ini file %s", name.c_str(),
                       displayName.c_str(), description.c_str(),
                       loginAccount ? loginAccount->c_str() : "(the system's)", iniPath.c_str()));
    // The check stops at the first refused setting, then at the first registry problem, before any
    // folder, database or server is tried.
    for (const SettingNote& note : settingNotes)
        if (!note.refusal.empty()) return problem(note.refusal);
    if (!registryProblems.empty()) return problem(registryProblems.front());

    const std::pair<const char*, std::string> folders[] = {{"Main Path", mainPath}, {"Log Path", logPath}};
    for (const auto& folder : folders) {
        std::string why;
        // Each folder must exist, must let a file be made and deleted, and must be writable by the
        // service's account, checked in that order. The first failure ends the check.
        if (!platform::isFolder(folder.second)) return problem(formatText("%s %s is not a folder that exists", folder.first, folder.second.c_str()));
        if (!folderWritable(folder.second, why))
            return problem(formatText("%s %s is not writable: %s", folder.first, folder.second.c_str(), why.c_str()));
        if (!platform::serviceMayWrite(name, folder.second, why))
            return problem(formatText("%s %s: %s", folder.first, folder.second.c_str(), why.c_str()));
        say(formatText("%s %s exists and is writable", folder.first, folder.second.c_str()));
    }

    std::string why;
    if (!connection.connect(odbcDsn, odbcId, odbcPw, &why))
        return problem(formatText("the data source \"%s\" does not connect: %s", odbcDsn, why.c_str()));
    // The connection serves only as a test and is closed at once.
    connection.disconnect();
    say(formatText("The data source \"%s\" connects", odbcDsn));

    // A query for a number nobody has: harmless, and answered only to the right account.
    char number[] = "0000000000";
    char id[sizeof uaProfileId], pw[sizeof uaProfilePw];
    // The account is copied into local arrays sized like the settings' fields.
    accountCopy(id, pw);
    std::unique_ptr<SearchInfo> search(new SearchInfo());
    int code = getMappingInfo(id, pw, number, "min", search.get());
    std::string mapping = formatText("the mapping server %s:%u", mapping_server_host, static_cast<unsigned>(kMappingPort));
    // Only a result that isTransientQueryResult picks out stops the check. Any other code counts
    // as the server answering.
    if (isTransientQueryResult(code)) return problem(mapping + " did not answer a query with the account: " + resultInWords(code));
    // substr(5) drops "the m", so "the mapping server h:p" prints as "The mapping server h:p
    // answers the account's queries".
    say("The m" + mapping.substr(5) + " answers the account's queries");
    char model[kModelField] = {0};
    // The profile query reuses the same number and writes its result code into code.
    queryModel(number, model, &code);
    std::string profile = formatText("the profile server %s:%u", profile_server_host, static_cast<unsigned>(kProfilePort));
    if (isTransientQueryResult(code)) return problem(profile + " did not answer a query with the account: " + resultInWords(code));
    say("The p" + profile.substr(5) + " answers the account's queries");
    say("No problem found");
    // A result of 0 means every check passed.
    return 0;
}
