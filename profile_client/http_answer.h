// The reading half of an exchange, once its request has gone out: the header, the status
// test, the announced length and the body. It reads through an AnswerSource, which is
// the exchange's socket within its time budget, or bytes at hand (the fuzz target).
#pragma once
#include <cstddef>

class AnswerSource {
public:
    // Waits until bytes can be received, logging what is left of the time at level 2 with
    // `remainingText`; false when the time is spent or the wait ended with nothing.
    virtual bool waitReadable(const char* remainingText) = 0;
    // Receives at most `room` bytes: their count, or <= 0 when the receive failed or the
    // peer has closed.
    virtual int receive(char* into, int room) = 0;

protected:
    ~AnswerSource() = default;
};

// What request_proc returns for the answer (0 with the trimmed body in `body`, a status
// number, or -16 to -19), with the same log lines. Nothing is written past bodyCapacity.
int read_answer(AnswerSource& source, char* body, size_t bodyCapacity);
