// The answer of an exchange as request_proc reads it once its request has gone out:
// header, status, announced length and body. The first byte of the input chooses how
// many bytes each receive gets, the second the body buffer and how the peer ends.
#include "fuzz_support.h"
#include "profile_client/client_log.h"
#include "profile_client/http_answer.h"

#include <algorithm>
#include <cstring>
#include <memory>

using fuzzsupport::check;

namespace {

class BytesAtHand : public AnswerSource {
public:
    BytesAtHand(const uint8_t* data, size_t size, size_t piece, bool closesAtEnd)
        : data_(data), left_(size), piece_(piece), closesAtEnd_(closesAtEnd) {}
    // A peer that has closed is readable (its receive gives 0); one that stays silent
    // lets the time run out.
    bool waitReadable(const char*) override { return left_ > 0 || closesAtEnd_; }
    int receive(char* into, int room) override {
        check(room > 0, "a receive asks for at least one byte");
        size_t count = std::min({static_cast<size_t>(room), piece_, left_});
        std::memcpy(into, data_, count);
        data_ += count;
        left_ -= count;
        return static_cast<int>(count);
    }

private:
    const uint8_t* data_;
    size_t left_;
    size_t piece_;
    bool closesAtEnd_;
};

// The two callers' buffers, and two tight ones.
const size_t kCapacities[] = {20000, 8200, 64, 1};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    client_log_configure(3, "/dev/null");  // the log's formats run over what was received
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t piece = data[0] == 0 ? size : data[0];
    size_t capacity = kCapacities[data[1] & 3];
    bool closesAtEnd = (data[1] & 4) == 0;
    // Exactly the buffer's size, zero-filled as the callers leave it.
    std::unique_ptr<char[]> body(new char[capacity]());
    BytesAtHand source(data + 2, size - 2, piece, closesAtEnd);
    int result = read_answer(source, body.get(), capacity);
    check(result >= -19, "the result is a status number or one of the exchange's codes");
    check(std::memchr(body.get(), '\0', capacity) != nullptr, "the body stays a text inside its buffer");
    if (result == 0) {
        size_t length = std::strlen(body.get());
        check(length == 0 || (body[0] != ' ' && body[length - 1] != '\n'), "a received body is trimmed");
    }
    return 0;
}
