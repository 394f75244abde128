#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>

class QSocketNotifier;

namespace pinlet {

// Hands a text to one application that pastes it: writes it to the descriptor the application
// reads from and closes that, without ever waiting for the application. What its pipe does not
// take at once is written as it reads, for at most `timeout`; an application that stops reading
// gets no more, and one that closed its end before costs nothing (no SIGPIPE).
//
// Main thread only.
class PasteTransfer : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds timeout{5000};

    // Takes the descriptor over. A transfer that cannot finish at once lives on as a child of
    // `parent`, and ends with it at the latest.
    static void start(int descriptor, const QByteArray& text, QObject* parent);

    ~PasteTransfer() override;
    PasteTransfer(const PasteTransfer&) = delete;
    PasteTransfer& operator=(const PasteTransfer&) = delete;

private:
    PasteTransfer(int descriptor, const QByteArray& text, qsizetype written, QObject* parent);
    void writeMore();

    int descriptor_;
    QByteArray text_;
    qsizetype written_;
    QSocketNotifier* writable_;
    QTimer deadline_;
};

} // namespace pinlet
