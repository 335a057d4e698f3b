/*
 * Runs a scripted loopback server on a thread of its own: the builder methods append Steps to
 * script_, start() launches serve(), which accepts connections one at a time and runs the whole
 * script on each through runScript, then half-closes and drains. The stop_ flag, set by finish(),
 * is polled in 50 ms slices by the accept loop, pauses, drips and silent waits, so they end within
 * about one slice. mutex_ guards requests_ and accepted_, which requests() and accepted() read
 * only after joining the thread.
 */
#include "script_server.h"

#include "platform/clock.h"
#include "platform/sockets.h"

namespace testsupport {

namespace {

// The accept limit restarts after each served connection, so it bounds the idle gap before the
// next connection rather than the whole run.
const uint32_t kAcceptLimitMs = 20000;
const uint32_t kReadLimitMs = 10000;
const uint32_t kCloseLimitMs = 20000;
const uint32_t kSliceMs = 50;

// Waits up to one slice for the socket to turn readable.
bool readableWithinSlice(platform::Socket s) {
    platform::WaitResult r = platform::waitSocket(s, true, false, 0, kSliceMs * 1000);
    return r.ready > 0 && r.readable;
}

// Unsigned subtraction keeps the elapsed time right across a wrap of the tick counter: a start of
// 0xFFFFFFF0 and a now of 0x10 give 0x20, that is 32 ms.
uint32_t since(uint32_t start) { return platform::tickMs() - start; }

}  // namespace

ScriptServer::ScriptServer(uint16_t port) {
    // Port 0 lets the system pick; the bound port is written to port_. On failure listener_ stays
    // invalid, and serve() then returns at once.
    listener_ = platform::tcpListen(platform::ipv4Address("127.0.0.1"), port, &port_);
}

ScriptServer::~ScriptServer() {
    // The thread is joined first, so it no longer waits on listener_ when the socket is closed.
    finish();
    platform::closeSocket(listener_);
}

bool ScriptServer::listening() const { return listener_ != platform::kInvalidSocket; }

ScriptServer& ScriptServer::readRequest() {
    script_.push_back({Step::Read, "", 0});
    return *this;
}

ScriptServer& ScriptServer::send(const std::string& bytes) {
    script_.push_back({Step::Send, bytes, 0});
    return *this;
}

ScriptServer& ScriptServer::drip(const std::string& bytes, uint32_t msBetween) {
    script_.push_back({Step::Drip, bytes, msBetween});
    return *this;
}

ScriptServer& ScriptServer::pause(uint32_t ms) {
    script_.push_back({Step::Pause, "", ms});
    return *this;
}

ScriptServer& ScriptServer::waitForClose() {
    script_.push_back({Step::WaitClose, "", 0});
    return *this;
}

ScriptServer& ScriptServer::answer(const std::string& bytes) { return readRequest().send(bytes); }

void ScriptServer::start(int connections) {
    // Cleared before launching so that serve() waits for connections; the script must be complete
    // by now, because the thread reads script_ without a lock.
    stop_ = false;
    thread_ = std::thread([this, connections] { serve(connections); });
}

void ScriptServer::finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::vector<std::string> ScriptServer::requests() {
    // Joining first makes the list complete: it holds one entry per accepted connection, empty
    // when no Read step received anything.
    finish();
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

int ScriptServer::accepted() {
    finish();
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

void ScriptServer::serve(int connections) {
    if (!listening()) return;
    uint32_t start = platform::tickMs();
    int served = 0;
    while (served < connections && since(start) < kAcceptLimitMs) {
        // Checked before the wait, so a connection already queued is served after stop.
        bool stopping = stop_;
        if (!readableWithinSlice(listener_)) {
            if (stopping) break;
            continue;
        }
        platform::Socket connection = platform::acceptConnection(listener_);
        // A failed accept is counted neither as accepted nor as served.
        if (connection == platform::kInvalidSocket) continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++accepted_;
        }
        runScript(connection);
        platform::closeSocket(connection);
        ++served;
        start = platform::tickMs();
    }
}

void ScriptServer::runScript(platform::Socket connection) {
    // Kept across all Read steps of a connection, so a second Read step finds the blank line
    // already present and returns at once without receiving.
    std::string request;
    bool alive = true;
    for (const Step& step : script_) {
        if (!alive) break;
        switch (step.kind) {
        case Step::Read:
            alive = readUntilEmptyLine(connection, request);
            break;
        case Step::Send:
            alive = platform::sendBytes(connection, step.bytes.data(), static_cast<int>(step.bytes.size())) ==
                    static_cast<int>(step.bytes.size());
            break;
        case Step::Drip:
            alive = sendDrip(connection, step);
            break;
        case Step::Pause:
            alive = pauseFor(step.ms);
            break;
        case Step::WaitClose:
            waitUntilClosed(connection, kCloseLimitMs);
            // Setting alive to false skips any later steps; the final drain then sees the closed
            // socket immediately.
            alive = false;
            break;
        }
    }
    {
        // Recorded even when a step failed, so the list stays one entry per accepted connection.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }
    // An orderly end: half-close, then take what the client still sends until it closes,
    // so that closing never turns into a reset that could swallow data in flight.
    platform::shutdownSend(connection);
    waitUntilClosed(connection, kCloseLimitMs);
}

bool ScriptServer::readUntilEmptyLine(platform::Socket connection, std::string& request) {
    uint32_t start = platform::tickMs();
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
        // The 10 s limit covers the whole call, not each receive; bytes arriving after the blank
        // line stay in the request.
        if (since(start) >= kReadLimitMs) return false;
        if (!readableWithinSlice(connection)) continue;
        int count = platform::recvBytes(connection, buffer, sizeof buffer);
        // Zero means the client closed and a negative count an error; either ends the script.
        if (count <= 0) return false;
        request.append(buffer, static_cast<size_t>(count));
    }
    return true;
}

bool ScriptServer::sendDrip(platform::Socket connection, const Step& step) {
    // The pause follows every byte, the last included, so "abc" at 20 ms takes about 60 ms.
    for (char byte : step.bytes) {
        if (platform::sendBytes(connection, &byte, 1) != 1) return false;
        if (!pauseFor(step.ms)) return false;
    }
    return true;
}

bool ScriptServer::waitUntilClosed(platform::Socket connection, uint32_t limitMs) {
    uint32_t start = platform::tickMs();
    char buffer[1024];
    while (since(start) < limitMs) {
        if (!readableWithinSlice(connection)) {
            if (stop_) return false;
            continue;
        }
        // Anything still received is discarded; only an end of stream or an error (a count of zero
        // or less) returns true. stop_ cuts the wait short only while the client is silent.
        if (platform::recvBytes(connection, buffer, sizeof buffer) <= 0) return true;
    }
    return false;
}

bool ScriptServer::pauseFor(uint32_t ms) {
    uint32_t start = platform::tickMs();
    while (since(start) < ms) {
        if (stop_) return false;
        uint32_t left = ms - since(start);
        // The last slice is shortened: a 120 ms pause sleeps 50, 50, then 20. A pause of 0 returns
        // true without sleeping.
        platform::sleepMs(left < kSliceMs ? left : kSliceMs);
    }
    return true;
}

}  // namespace testsupport
