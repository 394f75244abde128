#include "Platform/PasteTransfer.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace pinlet {

namespace {

// Writes `text` from `offset` on, as far as the descriptor takes it without blocking; returns the
// new offset, or -1 when the descriptor takes nothing more (the reader is gone, or another error).
// A reader that closed its end would have the kernel end Pinlet with SIGPIPE: that signal is held
// back during the write and taken off again, unless one was pending already.
qsizetype writeWithoutBlocking(int descriptor, const QByteArray& text, qsizetype offset) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
    sigset_t pending;
    sigpending(&pending);
    const bool pipeSignalWasPending = sigismember(&pending, SIGPIPE) == 1;

    while (offset < text.size()) {
        const ssize_t written =
            ::write(descriptor, text.constData() + offset, static_cast<std::size_t>(text.size() - offset));
        if (written >= 0) {
            offset += written;
        } else if (errno == EAGAIN) {
            break;
        } else if (errno != EINTR) {
            if (errno == EPIPE && !pipeSignalWasPending) {
                const timespec none{};
                sigtimedwait(&pipeSignal, nullptr, &none);
            }
            offset = -1;
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    return offset;
}

} // namespace

void PasteTransfer::start(int descriptor, const QByteArray& text, QObject* parent) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    const qsizetype written = flags >= 0 && ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0
                                  ? writeWithoutBlocking(descriptor, text, 0)
                                  : -1;
    if (written < 0 || written == text.size()) {
        ::close(descriptor);
        return;
    }
    new PasteTransfer(descriptor, text, written, parent);
}

PasteTransfer::PasteTransfer(int descriptor, const QByteArray& text, qsizetype written, QObject* parent)
    : QObject(parent),
      descriptor_(descriptor),
      text_(text),
      written_(written),
      writable_(new QSocketNotifier(descriptor, QSocketNotifier::Write, this)) {
    connect(writable_, &QSocketNotifier::activated, this, &PasteTransfer::writeMore);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &QObject::deleteLater);
    deadline_.start(timeout);
}

PasteTransfer::~PasteTransfer() {
    delete writable_;
    ::close(descriptor_);
}

void PasteTransfer::writeMore() {
    written_ = writeWithoutBlocking(descriptor_, text_, written_);
    if (written_ < 0 || written_ == text_.size()) {
        writable_->setEnabled(false);
        deadline_.stop();
        deleteLater();
    }
}

} // namespace pinlet
