#include "profile_client/ua_profile.h"

#include "profile_client/client_config.h"
#include "profile_client/client_log.h"
#include "profile_client/query_arguments.h"
#include "profile_client/digest.h"
#include "profile_client/http_exchange.h"
#include "profile_client/parser_lock.h"
#include "profile_client/request_text.h"
#include "profile_client/text_fit.h"
#include "profile_client/xml_reader.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {


// "성공"
const char kSuccess[] = "\xbc\xba\xb0\xf8";
// "getUAProfile:: 인자에 정보가 없습니다.\n"
const char kNoArgument[] =
    "getUAProfile:: \xc0\xce\xc0\xda\xbf\xa1 \xc1\xa4\xba\xb8\xb0\xa1 \xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9.\n";
// "getUAProfile:: 조회에 사용하지 않는 인자입니다.(%s)\n"
const char kUnknownKind[] =
    "getUAProfile:: \xc1\xb6\xc8\xb8\xbf\xa1 \xbb\xe7\xbf\xeb\xc7\xcf\xc1\xf6 \xbe\xca\xb4\xc2 "
    "\xc0\xce\xc0\xda\xc0\xd4\xb4\xcf\xb4\xd9.(%s)\n";
// "getUAProfile:: 조회정보가 너무 깁니다.(%s)\n"
const char kValueTooLong[] =
    "getUAProfile:: \xc1\xb6\xc8\xb8\xc1\xa4\xba\xb8\xb0\xa1 \xb3\xca\xb9\xab \xb1\xe9\xb4\xcf\xb4\xd9.(%s)\n";
// "getUAProfile:: 응답을 처리할 메모리 생성이 실패하였습니다.\n"
const char kNoMemory[] =
    "getUAProfile:: \xc0\xc0\xb4\xe4\xc0\xbb \xc3\xb3\xb8\xae\xc7\xd2 \xb8\xde\xb8\xf0\xb8\xae "
    "\xbb\xfd\xbc\xba\xc0\xcc \xbd\xc7\xc6\xd0\xc7\xcf\xbf\xb4\xbd\xc0\xb4\xcf\xb4\xd9.\n";
// "getUAProfile:: 파서 에러 rtn(%d), count(%d)\n"
const char kParserError[] = "getUAProfile:: \xc6\xc4\xbc\xad \xbf\xa1\xb7\xaf rtn(%d), count(%d)\n";

// Chooses the URI and the port for the kind; false (logged) when the kind is unknown or
// the URI does not fit.
bool chooseUri(const char* value, const char* kind, char (&uri)[128], unsigned short* port) {
    const char* format = nullptr;
    if (std::strcmp(kind, "mdn") == 0) format = "/CPI/getUAProfileInfo.jsp?mdn=%s";
    else if (std::strcmp(kind, "cid") == 0) format = "/CPI/getUAProfileInfo.jsp?clientid=%s";
    else if (std::strcmp(kind, "min") == 0) format = "/CPI/getUAProfileInfo.jsp?min=%s";
    if (format) {
        *port = kProfilePort;
        if (format_fits(uri, format, value)) return true;
        client_log(1, kValueTooLong, value);
        return false;
    }
    if (std::strcmp(kind, "uri") == 0) {
        *port = kProfileUrlPort;
        return get_header_uri(value, uri) == 0;
    }
    client_log(1, kUnknownKind, kind);
    return false;
}

int parseAnswer(UAProfileInfo* result) {
    std::unique_ptr<XmlNodeList> list(new (std::nothrow) XmlNodeList);
    if (!list) {
        client_log(1, kNoMemory);
        return -3;
    }
    parser_lock_acquire();
    int parsed = regulate_data(result->body, list.get());
    parser_lock_release();
    if (parsed != 0 || list->count <= 0) {
        client_log(1, kParserError, parsed, static_cast<int>(list->count));
        return kAnswerNotReadable;
    }
    result->result_code = 0;
    copy_fits(result->result_msg, kSuccess);
    return classify_xml(result, list.get()) == 0 ? 0 : kAnswerNotReadable;
}

// Sets what a query fills and what a reader looks at: every text before the tables
// ends at its first byte, the result code and both counters are 0. classify_xml writes
// each table entry whole as it creates it, so the megabytes behind the counters are
// neither cleared nor read, and a record can serve query after query.
void startRecord(UAProfileInfo* result, const char* uri) {
    copy_fits(result->uri, uri);
    result->body[0] = '\0';
    result->model[0] = '\0';
    result->result_code = 0;
    result->result_msg[0] = '\0';
    result->component_count = 0;
    result->section_count = 0;
}

}  // namespace

char* getModel(UAProfileInfo* result) { return result->model; }

int getUAProfile(char* account, char* password, char* value, const char* kind, UAProfileInfo* result) {
    if (!query_arguments_present(account, password, value, kNoArgument)) return -1;
    char uri[128] = {0};
    unsigned short port = 0;
    if (!chooseUri(value, kind, uri, &port)) return -1;
    char request[kRequestTextSize] = {0};
    if (compose_request(account, password, uri, request) != 0) return -1;

    startRecord(result, uri);
    int exchanged = request_proc(profile_server_host, port, request, result->body, sizeof result->body);
    if (exchanged != 0) return exchanged;
    return parseAnswer(result);
}
