// standin_server: stands in for the profile server and the mapping server on a loopback
// address, for the demo and the end-to-end tests.
//
// Command line:
//   standin_server --address 127.x.y.z --data FILE --account ID --password PW
//                  [--profile-host NAME]
//                  [--port-offset N | --profile-port P --uri-port P --mapping-port P]
//                  [--ready-file PATH]
//
//   --address       the loopback address to listen on (127.0.0.0/8 only)
//   --data          the data file (below)
//   --account, --password
//                   the account every request's Digest Authorization must be made with
//   --profile-host  the profile server host the client is set up with (default: the
//                   address); the Digest realm and the profile URL prefix follow from it
//   ports           profile server 85, profile URLs 80, mapping server 84; --port-offset
//                   adds N to all three, the --*-port options set one each (ports below
//                   1024 need root)
//   --ready-file    written ("profile-port uri-port mapping-port") once all three listen
//
// Exit codes: 2 bad command line or data file, 3 an address or port cannot be listened
// on. Otherwise it serves until it is ended. One line per request goes to standard
// output: port, request line, status.
//
// What it serves (every request must carry the right Digest Authorization, else 401):
//   port 85  GET /CPI/getUAProfileInfo.jsp?{mdn|clientid|min}=NUMBER
//            the profile document (XML) of the subscriber
//   port 80  GET /UAProfile/MDN.xml   the same document, as a full profile URL's path
//   port 84  GET /Info/SearchMappingInfo.jsp?{mdn|clientid|min|imsi}=NUMBER
//            the mapping page (HTML): one line "label <input ... value="..."> per number
//   A number that no subscriber has gives 404; any other path 404 too.
//
// Data file: one record per line, fields separated by blanks, '#' starts a comment line.
// Bytes are served as they are: write Korean text in EUC-KR.
//   subscriber MIN MDN CLIENTID IMSI MODEL   a handset; MODEL is the rest of the line
//   profile MDN FILE       the profile answer of MDN is FILE as it is (path relative to
//                          the data file's folder), in place of the generated document
//   mapping NUMBER FILE    the mapping answer for NUMBER (any kind) is FILE as it is
//   hang NUMBER            a request for NUMBER is read and never answered (the server
//                          keeps the connection until the client closes it)
//   delay NUMBER MS        a request for NUMBER is answered after MS milliseconds
//   status NUMBER CODE     a request for NUMBER is answered with the HTTP status CODE
//                          (503, 401, 403, ...) and a short page
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/sockets.h"
#include "profile_client/client_config.h"
#include "profile_client/digest.h"
#include "standin_data.h"
#include "standin_http.h"
#include "standin_pages.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class Role { Profile, ProfileUrl, Mapping };

const int kListenBacklog = 1024;

struct Options {
    std::string address;
    std::string dataPath;
    std::string account;
    std::string password;
    std::string profileHost;
    std::string readyFile;
    int ports[3] = {85, 80, 84};  // indexed by Role
};

struct Server {
    Options options;
    standin::Data data;
    std::mutex outputLock;
};

Server* g_server = nullptr;

void say(const std::string& line) {
    std::lock_guard<std::mutex> hold(g_server->outputLock);
    platform::consoleWrite(line.c_str());
}

// --- Digest check ---------------------------------------------------------------------

bool authorized(const std::string& request, const std::string& uri) {
    using standin::parameter;
    std::string params = standin::authorizationParameters(request);
    const Options& o = g_server->options;
    char expected[128] = {0};
    if (digest_response(o.account.c_str(), o.password.c_str(), uri.c_str(), expected) != 0) return false;
    return parameter(params, "username") == o.account && parameter(params, "realm") == client_realm() &&
           parameter(params, "nonce") == digest_nonce && parameter(params, "uri") == uri &&
           parameter(params, "response") == expected;
}

// --- answers ------------------------------------------------------------------------------

const standin::Subscriber* findSubscriber(const std::string& key, const std::string& number) {
    const standin::Data& data = g_server->data;
    auto byKey = data.index.find(key);
    if (byKey == data.index.end()) return nullptr;
    auto found = byKey->second.find(number);
    return found == byKey->second.end() ? nullptr : &data.subscribers[found->second];
}

std::string notFound() {
    return standin::answer(404, "Not Found", "text/html; charset=euc-kr", standin::errorPage(standin::kNotFoundText));
}

std::string xmlAnswer(const std::string& body) {
    return standin::answer(200, "OK", "text/xml; charset=euc-kr", body);
}

std::string profileAnswer(const standin::Subscriber* s) {
    if (!s) return notFound();
    auto own = g_server->data.profileAnswers.find(s->mdn);
    return xmlAnswer(own != g_server->data.profileAnswers.end() ? own->second : standin::profileDocument(*s));
}

std::string mappingAnswer(const std::string& number, const standin::Subscriber* s) {
    auto own = g_server->data.mappingAnswers.find(number);
    if (own != g_server->data.mappingAnswers.end())
        return standin::answer(200, "OK", "text/html; charset=euc-kr", own->second);
    if (!s) return notFound();
    return standin::answer(200, "OK", "text/html; charset=euc-kr", standin::mappingPage(*s));
}

// Splits "PATH?key=number" for the expected path; false when the path differs.
bool queryOf(const std::string& uri, const std::string& path, std::string& key, std::string& number) {
    if (uri.compare(0, path.size() + 1, path + "?") != 0) return false;
    size_t equals = uri.find('=', path.size());
    if (equals == std::string::npos) return false;
    key = uri.substr(path.size() + 1, equals - path.size() - 1);
    number = uri.substr(equals + 1);
    return true;
}

// The number a request asks about ("" when the path is none of ours).
std::string numberOf(Role role, const std::string& uri, std::string& key) {
    std::string number;
    if (role == Role::Profile && queryOf(uri, "/CPI/getUAProfileInfo.jsp", key, number)) return number;
    if (role == Role::Mapping && queryOf(uri, "/Info/SearchMappingInfo.jsp", key, number)) return number;
    const std::string prefix = "/UAProfile/";
    const std::string suffix = ".xml";
    if (role == Role::ProfileUrl && uri.size() > prefix.size() + suffix.size() && uri.compare(0, prefix.size(), prefix) == 0 &&
        uri.compare(uri.size() - suffix.size(), suffix.size(), suffix) == 0) {
        key = "mdn";
        return uri.substr(prefix.size(), uri.size() - prefix.size() - suffix.size());
    }
    return std::string();
}

std::string answerFor(Role role, const std::string& number, const std::string& key) {
    if (number.empty()) return notFound();
    const standin::Subscriber* s = findSubscriber(key, number);
    return role == Role::Mapping ? mappingAnswer(number, s) : profileAnswer(s);
}

std::string statusOf(const std::string& answer) { return answer.substr(9, answer.find("\r\n") - 9); }

// --- one connection ---------------------------------------------------------------------------

void serveConnection(Role role, platform::Socket connection) {
    std::string request;
    std::string line;
    std::string uri;
    std::string reply;
    std::string key;
    std::string number;
    if (!standin::readRequest(connection, request) || !standin::requestLine(request, line, uri)) {
        reply = standin::answer(400, "Bad Request", "text/html", standin::errorPage("bad request"));
    } else if (!authorized(request, uri)) {
        reply = standin::answer(401, "Unauthorized", "text/html; charset=euc-kr",
                                standin::errorPage(standin::kUnauthorizedText),
                                "WWW-Authenticate: Digest realm=\"" + std::string(client_realm()) + "\",nonce=\"" +
                                    digest_nonce + "\"\r\n");
    } else {
        number = numberOf(role, uri, key);
        if (g_server->data.hangNumbers.count(number)) {
            say(std::to_string(g_server->options.ports[static_cast<int>(role)]) + " " + line + " -> (no answer)\n");
            standin::drainUntilClosed(connection, 600000);
            platform::closeSocket(connection);
            return;
        }
        auto delay = g_server->data.delayMs.find(number);
        if (delay != g_server->data.delayMs.end()) platform::sleepMs(static_cast<uint32_t>(delay->second));
        auto status = g_server->data.statusCodes.find(number);
        reply = status == g_server->data.statusCodes.end()
                    ? answerFor(role, number, key)
                    : standin::answer(status->second, "Status", "text/html", standin::errorPage("status"));
    }
    say(std::to_string(g_server->options.ports[static_cast<int>(role)]) + " " + line + " -> " + statusOf(reply) + "\n");
    platform::sendBytes(connection, reply.data(), static_cast<int>(reply.size()));
    platform::shutdownSend(connection);
    standin::drainUntilClosed(connection, 5000);
    platform::closeSocket(connection);
}

void acceptLoop(Role role, platform::Socket listener) {
    for (;;) {
        platform::Socket connection = platform::acceptConnection(listener);
        if (connection == platform::kInvalidSocket) {
            platform::sleepMs(10);
            continue;
        }
        std::thread(serveConnection, role, connection).detach();
    }
}

// --- start-up -------------------------------------------------------------------------------

bool parseOptions(int argc, char** argv, Options& o) {
    int offset = 0;
    int explicitPorts[3] = {-1, -1, -1};
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        std::string value = argv[i + 1];
        if (name == "--address") o.address = value;
        else if (name == "--data") o.dataPath = value;
        else if (name == "--account") o.account = value;
        else if (name == "--password") o.password = value;
        else if (name == "--profile-host") o.profileHost = value;
        else if (name == "--ready-file") o.readyFile = value;
        else if (name == "--port-offset") offset = std::atoi(value.c_str());
        else if (name == "--profile-port") explicitPorts[0] = std::atoi(value.c_str());
        else if (name == "--uri-port") explicitPorts[1] = std::atoi(value.c_str());
        else if (name == "--mapping-port") explicitPorts[2] = std::atoi(value.c_str());
        else return false;
    }
    if (argc % 2 == 0) return false;  // an option without its value
    for (int r = 0; r < 3; ++r) {
        o.ports[r] = explicitPorts[r] >= 0 ? explicitPorts[r] : o.ports[r] + offset;
        if (o.ports[r] <= 0 || o.ports[r] > 65535) return false;
    }
    if (o.profileHost.empty()) o.profileHost = o.address;
    return !o.address.empty() && !o.dataPath.empty() && !o.account.empty();
}

bool isLoopback(const std::string& address) {
    return platform::ipv4Address(address.c_str()) != 0 && address.compare(0, 4, "127.") == 0;
}

const char kUsage[] =
    "usage: standin_server --address 127.x.y.z --data FILE --account ID --password PW\n"
    "                      [--profile-host NAME]\n"
    "                      [--port-offset N | --profile-port P --uri-port P --mapping-port P]\n"
    "                      [--ready-file PATH]\n"
    "\n"
    "Stands in for the profile server (port 85, profile URLs on 80) and the mapping server\n"
    "(port 84) on one loopback address, for trials and tests. Every request must carry the\n"
    "Digest Authorization of --account/--password, else 401.\n"
    "\n"
    "  --address       the loopback address to listen on (127.0.0.0/8 only)\n"
    "  --data          the data file (below)\n"
    "  --profile-host  the Profile Server host uasync is set up with (default: the address);\n"
    "                  the Digest realm uaprofile@HOST and the profile URL prefix follow it\n"
    "  --port-offset   adds N to all three ports (ports below 1024 need root); the\n"
    "  --*-port        options set one port each\n"
    "  --ready-file    written (\"profile-port uri-port mapping-port\") once all three listen\n"
    "\n"
    "Data file, one record per line, '#' starts a comment, bytes served as written (EUC-KR):\n"
    "  subscriber MIN MDN CLIENTID IMSI MODEL   a handset; MODEL is the rest of the line\n"
    "  profile MDN FILE       the profile answer of MDN is FILE as it is\n"
    "  mapping NUMBER FILE    the mapping answer for NUMBER is FILE as it is\n"
    "  hang NUMBER            a request for NUMBER is never answered\n"
    "  delay NUMBER MS        a request for NUMBER is answered after MS milliseconds\n"
    "  status NUMBER CODE     a request for NUMBER is answered with the HTTP status CODE\n"
    "\n"
    "One line per request goes to standard output. Exit codes: 0 --help, 2 bad command line\n"
    "or data file, 3 an address or port cannot be listened on.\n";

int usage(const std::string& why) {
    platform::consoleWrite(("standin_server: " + why + "\n" + kUsage).c_str());
    return 2;
}

void writeReadyFile(const Options& o) {
    if (o.readyFile.empty()) return;
    std::string text = std::to_string(o.ports[0]) + " " + std::to_string(o.ports[1]) + " " +
                       std::to_string(o.ports[2]) + "\n";
    platform::deleteFile(o.readyFile);  // a file left from an earlier run would name stale ports
    platform::AppendFile file(o.readyFile);
    file.write(text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
    static Server server;
    g_server = &server;
    Options& o = server.options;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        platform::consoleWrite(kUsage);
        return 0;
    }
    if (!parseOptions(argc, argv, o)) return usage("bad command line");
    if (!isLoopback(o.address)) return usage("the address must be a loopback address (127.0.0.0/8)");
    std::string error;
    if (!standin::loadData(o.dataPath, server.data, error)) return usage(error);
    client_set_servers(o.profileHost.c_str(), o.profileHost.c_str());

    platform::Socket listeners[3];
    for (int r = 0; r < 3; ++r) {
        // A client with many queries in flight connects many times at once.
        listeners[r] = platform::tcpListen(platform::ipv4Address(o.address.c_str()), static_cast<uint16_t>(o.ports[r]),
                                           nullptr, kListenBacklog);
        if (listeners[r] == platform::kInvalidSocket) {
            say("standin_server: cannot listen on " + o.address + ":" + std::to_string(o.ports[r]) + "\n");
            return 3;
        }
    }
    std::vector<std::thread> loops;
    for (int r = 0; r < 3; ++r) loops.emplace_back(acceptLoop, static_cast<Role>(r), listeners[r]);
    say("standin_server: serving on " + o.address + " (profile " + std::to_string(o.ports[0]) + ", profile URLs " +
        std::to_string(o.ports[1]) + ", mapping " + std::to_string(o.ports[2]) + "), realm " + client_realm() + "\n");
    writeReadyFile(o);
    for (std::thread& t : loops) t.join();
    return 0;
}
