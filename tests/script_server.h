// A scripted loopback server for tests of the client's exchanges.
//
//   testsupport::ScriptServer server;           // listens on 127.0.0.1, a free port
//   server.readRequest().send("HTTP/1.0 200 OK\r\n").pause(50).send("Content-Length: 2\r\n\r\nhi");
//   server.start();                              // serves on a thread of its own
//   int rc = request_proc("127.0.0.1", server.port(), request, body, sizeof body);
//   std::vector<std::string> got = server.requests();  // ends the server first
//
// Begin a script with readRequest(): an answer sent before the request has arrived can
// reach the client while it still waits for its connect, which the client counts as a
// connect error.
//
// Each accepted connection runs the whole script; then the server ends its side (a
// half-close), drains what the client still sends until the client closes, and closes,
// so the client always sees an orderly end, never a reset. A step that fails (the client
// has gone) ends the script early. Every wait is bounded, so a test whose client never
// comes or never closes still ends.
//
// A fixed port (as the queries use: 84, 85, 80) can be asked for in the constructor;
// check listening() before use.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ScriptServer {
public:
    // Listens on 127.0.0.1:port (0 picks a free port).
    explicit ScriptServer(uint16_t port = 0);
    ~ScriptServer();  // finish()
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    bool listening() const;
    uint16_t port() const { return port_; }

    // Script steps, added before start().
    // Receives until "\r\n\r\n" has arrived or the client closes; kept for requests().
    ScriptServer& readRequest();
    // Sends the bytes with one send.
    ScriptServer& send(const std::string& bytes);
    // Sends the bytes one at a time, sleeping `msBetween` after each.
    ScriptServer& drip(const std::string& bytes, uint32_t msBetween);
    ScriptServer& pause(uint32_t ms);
    // Stays silent until the client closes its side.
    ScriptServer& waitForClose();
    // Shorthand: readRequest().send(bytes).
    ScriptServer& answer(const std::string& bytes);

    // Accepts up to `connections` connections one after the other, running the script
    // on each.
    void start(int connections = 1);
    // Stops waiting for connections that have not come (one already waiting in the
    // listen queue is still served), cuts pauses and drips short, and joins the thread.
    void finish();
    // finish(), then what readRequest() received on each connection, in order.
    std::vector<std::string> requests();
    // finish(), then how many connections were accepted.
    int accepted();

private:
    struct Step {
        enum Kind { Read, Send, Drip, Pause, WaitClose } kind;
        std::string bytes;
        uint32_t ms;
    };

    void serve(int connections);
    void runScript(intptr_t connection);
    bool readUntilEmptyLine(intptr_t connection, std::string& request);
    bool sendDrip(intptr_t connection, const Step& step);
    bool waitUntilClosed(intptr_t connection, uint32_t limitMs);
    bool pauseFor(uint32_t ms);

    intptr_t listener_ = -1;
    uint16_t port_ = 0;
    std::vector<Step> script_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    int accepted_ = 0;
};

}  // namespace testsupport
