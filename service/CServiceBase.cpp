#include "service/CServiceBase.h"

#include "platform/files.h"
#include "platform/ini.h"

CServiceBase* CServiceBase::instance = nullptr;

CServiceBase::CServiceBase() { instance = this; }

CServiceBase::~CServiceBase() {
    if (instance == this) instance = nullptr;
}

bool CServiceBase::init() {
    binaryPath = platform::executablePath();
    iniPath = platform::iniPathForExecutable(binaryPath);
    const char* section = "service";
    setName(platform::readIniString(iniPath, section, "name"));
    setDescription(platform::readIniString(iniPath, section, "description"));
    setDisplayName(platform::readIniString(iniPath, section, "displayname"));
    std::string account = platform::readIniString(iniPath, section, "loginaccount");
    if (!account.empty()) loginAccount = account;
    std::string password = platform::readIniString(iniPath, section, "loginpassword");
    if (!password.empty()) loginPassword = password;
    return true;
}
