#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTcpSocket>

#include <cstdint>
#include <optional>

namespace pinlet::test {

// A deliberately plain WebSocket client for tests: it writes whatever bytes a test builds and
// reads the server's frames with its own small parser (not the server's decoder), so that the
// two sides cannot share a mistake. Every wait runs the event loop, so the code under test may
// live on the same thread.
class WebSocketTestClient {
public:
    struct Frame {
        bool fin = false;
        bool masked = false;
        std::uint8_t opcode = 0;
        QByteArray payload;
        // A close frame's status; 0 when absent.
        std::uint16_t closeCode() const;
    };
    struct Response {
        int status = 0;
        QByteArray statusLine;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray& name) const;
    };

    static constexpr int timeoutMs = 20'000;

    bool connectToServer(quint16 port);
    // Connects and sends a handshake for `path`. `extraHeaders` (name, value) replace standard
    // headers of the same name or are added; a null value leaves that header out.
    std::optional<Response> handshake(quint16 port,
                                      const QList<QPair<QByteArray, QByteArray>>& extraHeaders = {},
                                      const QByteArray& path = "/");
    // Sends raw bytes and reads one HTTP response (head, and body by Content-Length).
    std::optional<Response> request(const QByteArray& raw);

    void sendRaw(const QByteArray& bytes);
    // Builds a masked client frame (RFC 6455 requires clients to mask; the server takes both).
    static QByteArray clientFrame(std::uint8_t opcode, const QByteArray& payload, bool fin = true,
                                  bool mask = true);

    // The next frame from the server, or nothing when the connection ended or the wait timed out.
    std::optional<Frame> readFrame(int timeout = timeoutMs);
    // The next frame that is not a ping; counts the pings passed over in `pings`.
    std::optional<Frame> readFrameSkippingPings(int* pings = nullptr);
    // True if the server ends the TCP connection within the time.
    bool waitForDisconnected(int timeout = timeoutMs);
    bool isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    // Bytes received and not yet parsed into a frame.
    const QByteArray& pending() const { return buffer_; }

    QTcpSocket& socket() { return socket_; }

    static const QByteArray sampleKey;

private:
    std::optional<Frame> takeFrame();
    void drain();

    QTcpSocket socket_;
    QByteArray buffer_;
};

} // namespace pinlet::test
