#pragma once

#include "WebSocket/HandshakeRequest.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace pinlet {

// Reads the head of one HTTP/1.x request (request line and headers) with llhttp, fed in pieces
// as they arrive. It stops at the end of the head: whatever follows is not HTTP but, after an
// upgrade, the peer's first WebSocket bytes, and is handed back untouched. A body is never read.
class HandshakeParser {
public:
    enum class State { incomplete, complete, failed };

    explicit HandshakeParser(qsizetype maxHeadBytes = 16 * 1024);
    ~HandshakeParser();
    HandshakeParser(const HandshakeParser&) = delete;
    HandshakeParser& operator=(const HandshakeParser&) = delete;

    // Parses `data`. Once Complete or Failed, further input is ignored.
    State feed(QByteArrayView data);
    State state() const { return state_; }

    // Valid once Complete.
    const HandshakeRequest& request() const { return request_; }
    // The bytes received after the head; empty until Complete.
    const QByteArray& remainder() const { return remainder_; }
    // Once Failed: the HTTP status that answers the broken request (400, 431 or 505).
    int failureStatus() const { return failureStatus_; }

private:
    struct Parser;
    friend struct Parser;

    QByteArrayView readMethod(QByteArrayView data);
    State parseRest(QByteArrayView data);
    void fail(int status);

    std::unique_ptr<Parser> parser_;
    State state_ = State::incomplete;
    HandshakeRequest request_;
    QByteArray remainder_;
    qsizetype maxHeadBytes_;
    qsizetype consumed_ = 0;
    int failureStatus_ = 0;
    bool methodRead_ = false;
    bool lastWasValue_ = true;
};

} // namespace pinlet
