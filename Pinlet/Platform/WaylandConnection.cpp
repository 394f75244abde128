#include "Platform/WaylandConnection.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <wayland-client.h>

namespace pinlet {

namespace {

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why a display stopped working, right after the call that failed: the compositor's word when it
// ended the connection over the protocol, the system's otherwise. (A flush that finds the socket
// closed leaves the error in errno alone.)
QString failureOf(wl_display* display) {
    const int callError = errno;
    const int error = wl_display_get_error(display) != 0 ? wl_display_get_error(display) : callError;
    if (error != EPROTO)
        return QStringLiteral("The connection to the Wayland compositor broke - %1").arg(errorText(error));
    const wl_interface* interface = nullptr;
    uint32_t id = 0;
    const uint32_t code = wl_display_get_protocol_error(display, &interface, &id);
    return QStringLiteral("The Wayland compositor ended the connection - protocol error %1 on %2")
        .arg(code)
        .arg(QString::fromLatin1(interface ? interface->name : "the display"));
}

} // namespace

WaylandConnection::WaylandConnection(QObject* parent) : QObject(parent) {}

WaylandConnection::~WaylandConnection() {
    delete readable_;
    delete writable_;
    if (display_)
        wl_display_disconnect(display_);
}

bool WaylandConnection::open(QString* error) {
    close();
    display_ = wl_display_connect(nullptr);
    if (!display_) {
        *error = QStringLiteral("Cannot connect to the Wayland compositor - %1").arg(errorText(errno));
        return false;
    }
    const int descriptor = wl_display_get_fd(display_);
    readable_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(readable_, &QSocketNotifier::activated, this, &WaylandConnection::readEvents);
    writable_ = new QSocketNotifier(descriptor, QSocketNotifier::Write, this);
    writable_->setEnabled(false);
    connect(writable_, &QSocketNotifier::activated, this, &WaylandConnection::flush);
    return true;
}

void WaylandConnection::close() {
    // The notifiers may be the very ones whose activation led here: they go once it is over, and
    // watch the descriptor no more from now on, since the disconnection closes it.
    for (QSocketNotifier* notifier : {readable_, writable_}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    readable_ = writable_ = nullptr;
    if (display_)
        wl_display_disconnect(display_);
    display_ = nullptr;
}

void WaylandConnection::flush() {
    if (!display_ || !readable_->isEnabled())
        return;
    if (wl_display_flush(display_) >= 0) {
        writable_->setEnabled(false);
    } else if (errno == EAGAIN) {
        writable_->setEnabled(true);
    } else {
        breakWith(failureOf(display_));
    }
}

void WaylandConnection::readEvents() {
    // Events read along with an earlier answer are dispatched first: until they are, libwayland
    // reads no more.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) {
            breakWith(failureOf(display_));
            return;
        }
    }
    if (wl_display_read_events(display_) != 0 || wl_display_dispatch_pending(display_) < 0) {
        breakWith(failureOf(display_));
        return;
    }
    flush();
    if (display_ && readable_->isEnabled())
        emit dispatched();
}

void WaylandConnection::breakWith(const QString& reason) {
    readable_->setEnabled(false);
    writable_->setEnabled(false);
    emit broken(reason);
}

} // namespace pinlet
