/*
 * Sends one mapping query and turns its HTML answer into name/value pairs. getMappingInfo checks
 * the arguments, builds the URI and the authorized request, then clears the record and lets
 * request_proc fill its body. html_parser walks the body: takeLines cuts complete lines, takeLine
 * trims each, findPair locates key and value, and Piece copies them before copy_fits stores them
 * in the next free row. Any overflow refuses the answer whole.
 */
#include "profile_client/mapping_info.h"

#include "profile_client/client_config.h"
#include "profile_client/client_log.h"
#include "profile_client/query_arguments.h"
#include "profile_client/http_exchange.h"
#include "profile_client/request_text.h"
#include "profile_client/text_fit.h"
#include "profile_client/ua_profile.h"

#include <algorithm>
#include <cstring>

namespace {

// Rows of the pair table, 20, taken from the array itself.
const int kPairCapacity = static_cast<int>(sizeof(SearchInfo::names) / sizeof(SearchInfo::names[0]));

// "getMappingInfo:: 인자에 정보가 없습니다.\n"
const char kNoArgument[] =
    "getMappingInfo:: \xc0\xce\xc0\xda\xbf\xa1 \xc1\xa4\xba\xb8\xb0\xa1 \xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9.\n";
// "getMappingInfo:: 조회에 사용하지 않는 인자입니다.(%s)\n"
const char kUnknownKind[] =
    "getMappingInfo:: \xc1\xb6\xc8\xb8\xbf\xa1 \xbb\xe7\xbf\xeb\xc7\xcf\xc1\xf6 \xbe\xca\xb4\xc2 "
    "\xc0\xce\xc0\xda\xc0\xd4\xb4\xcf\xb4\xd9.(%s)\n";
// "getMappingInfo:: 조회정보가 너무 깁니다.(%s)\n"
const char kValueTooLong[] =
    "getMappingInfo:: \xc1\xb6\xc8\xb8\xc1\xa4\xba\xb8\xb0\xa1 \xb3\xca\xb9\xab \xb1\xe9\xb4\xcf\xb4\xd9.(%s)\n";
// "html_parser:: 데이터 추출 시작.\n"
const char kStart[] = "html_parser:: \xb5\xa5\xc0\xcc\xc5\xcd \xc3\xdf\xc3\xe2 \xbd\xc3\xc0\xdb.\n";
// "html_parser:: 추출된 데이터가 없습니다.\n"
const char kNoPair[] =
    "html_parser:: \xc3\xdf\xc3\xe2\xb5\xc8 \xb5\xa5\xc0\xcc\xc5\xcd\xb0\xa1 \xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9.\n";
// "html_parser:: 데이터 추출 성공\n"
const char kDone[] = "html_parser:: \xb5\xa5\xc0\xcc\xc5\xcd \xc3\xdf\xc3\xe2 \xbc\xba\xb0\xf8\n";
// "html_parser:: 추출할 데이터가 너무 많습니다.(%s)\n"
const char kTooLarge[] =
    "html_parser:: \xc3\xdf\xc3\xe2\xc7\xd2 \xb5\xa5\xc0\xcc\xc5\xcd\xb0\xa1 \xb3\xca\xb9\xab "
    "\xb8\xb9\xbd\xc0\xb4\xcf\xb4\xd9.(%s)\n";

// A trimmed copy of [begin, end) in a line-sized buffer.
struct Piece {
    // Zero-filled, so the copied bytes are always followed by a NUL; callers pass ranges inside a
    // line shorter than kHtmlLineSize.
    char text[kHtmlLineSize] = {0};
    Piece(const char* begin, const char* end) {
        std::memcpy(text, begin, static_cast<size_t>(end - begin));
        trim_left(text);
        trim_right(text);
    }
};

// Finds the key and the value of a trimmed line. False when the line holds no pair.
bool findPair(const char* line, const char** keyEnd, const char** valueBegin, const char** valueEnd) {
    // Each test takes the first match: for 'name <input value="abc">' the key ends at the first
    // '<' and the value lies between the first two quotes after "value=", giving "name" and "abc";
    // 'value=""' gives an empty value.
    if (!std::strstr(line, "input")) return false;
    *keyEnd = std::strchr(line, '<');
    const char* attribute = std::strstr(line, "value=");
    if (!*keyEnd || !attribute) return false;
    const char* open = std::strchr(attribute, '"');
    const char* close = open ? std::strchr(open + 1, '"') : nullptr;
    if (!close) return false;
    *valueBegin = open + 1;
    *valueEnd = close;
    return true;
}

// Stores the pair of the line, if it has one. Null, or what did not fit.
const char* takeLine(SearchInfo* info, char* line) {
    trim_left(line);
    trim_right(line);
    const char* keyEnd;
    const char* valueBegin;
    const char* valueEnd;
    if (!findPair(line, &keyEnd, &valueBegin, &valueEnd)) return nullptr;
    // Checked before copying, so a 21st pair refuses the answer instead of being dropped.
    if (info->count >= kPairCapacity) return "pairs";
    Piece key(line, keyEnd);
    Piece value(valueBegin, valueEnd);
    if (!copy_fits(info->names[info->count], key.text)) return "key";
    // The key is already in the row; blanking it leaves the row unused, since count does not
    // advance.
    if (!copy_fits(info->values[info->count], value.text)) {
        info->names[info->count][0] = '\0';
        return "value";
    }
    ++info->count;
    return nullptr;
}

bool mentionsInput(const char* begin, const char* end) {
    const char word[] = "input";
    // The length excludes the word's NUL; the search covers the raw line, untrimmed and without
    // its LF.
    return std::search(begin, end, word, word + sizeof word - 1) != end;
}

// Walks the complete lines of the body. Null, or what did not fit.
const char* takeLines(SearchInfo* info) {
    const char* body = info->body;
    // The body ends at its first NUL, or at the buffer end if there is none; text after the last
    // LF is never taken as a line.
    const void* terminator = std::memchr(body, '\0', sizeof info->body);
    const char* bodyEnd = terminator ? static_cast<const char*>(terminator) : body + sizeof info->body;
    while (const char* lineFeed = static_cast<const char*>(std::memchr(body, '\n', bodyEnd - body))) {
        // The length includes the LF and must stay below 256 so the copy keeps its NUL: 255 bytes
        // pass, 256 do not.
        size_t length = static_cast<size_t>(lineFeed - body) + 1;
        if (length >= static_cast<size_t>(kHtmlLineSize)) {
            // Too long for the line buffer: harmless when it could give no pair anyway
            // (long script or style lines of a page), refused when it might.
            if (mentionsInput(body, lineFeed)) return "line";
            body = lineFeed + 1;
            continue;
        }
        char line[kHtmlLineSize] = {0};
        std::memcpy(line, body, length);
        if (const char* overflow = takeLine(info, line)) return overflow;
        body = lineFeed + 1;
    }
    return nullptr;
}

// Kinds match exactly, case included; a URI over 127 characters is logged and refused, never cut.
bool chooseUri(const char* value, const char* kind, char (&uri)[128]) {
    const char* format = nullptr;
    if (std::strcmp(kind, "mdn") == 0) format = "/Info/SearchMappingInfo.jsp?mdn=%s";
    else if (std::strcmp(kind, "cid") == 0) format = "/Info/SearchMappingInfo.jsp?clientid=%s";
    else if (std::strcmp(kind, "min") == 0) format = "/Info/SearchMappingInfo.jsp?min=%s";
    else if (std::strcmp(kind, "imsi") == 0) format = "/Info/SearchMappingInfo.jsp?imsi=%s";
    if (!format) {
        client_log(1, kUnknownKind, kind);
        return false;
    }
    if (format_fits(uri, format, value)) return true;
    client_log(1, kValueTooLong, value);
    return false;
}

// Empties every row, not just the counted ones, so no text of an earlier answer remains.
void clearPairs(SearchInfo* info) {
    std::memset(info->names, 0, sizeof info->names);
    std::memset(info->values, 0, sizeof info->values);
    info->count = 0;
}

}  // namespace

int html_parser(SearchInfo* info) {
    client_log(3, kStart);
    clearPairs(info);
    if (const char* overflow = takeLines(info)) {
        client_log(1, kTooLarge, overflow);
        clearPairs(info);
        return -1;
    }
    if (info->count == 0) {
        client_log(1, kNoPair);
        return -1;
    }
    client_log(3, kDone);
    return 0;
}

// Searches in storage order, so with duplicate keys the first wins; the second bound keeps the
// loop inside the 20 rows whatever count holds.
char* getValue(SearchInfo* info, const char* key) {
    for (int i = 0; i < info->count && i < kPairCapacity; ++i) {
        if (std::strcmp(info->names[i], key) == 0) return info->values[i];
    }
    return nullptr;
}

int getMappingInfo(char* account, char* password, char* value, const char* kind, SearchInfo* info) {
    if (!query_arguments_present(account, password, value, kNoArgument)) return -1;
    char uri[128] = {0};
    if (!chooseUri(value, kind, uri)) return -1;
    char request[kRequestTextSize] = {0};
    if (compose_request(account, password, uri, request) != 0) return -1;

    // Reached only with a request ready, so earlier failures return -1 and leave info untouched;
    // the whole record, body included, starts zeroed.
    std::memset(info, 0, sizeof *info);
    int exchanged = request_proc(mapping_server_host, kMappingPort, request, info->body, sizeof info->body);
    if (exchanged != 0) return exchanged;
    // Exchange errors pass through unchanged; only a parse failure becomes kAnswerNotReadable.
    return html_parser(info) == 0 ? 0 : kAnswerNotReadable;
}
