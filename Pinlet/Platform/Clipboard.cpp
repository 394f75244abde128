/*
 * Routes copies: setText goes through QClipboard; setTextWithoutUserInput goes through QClipboard
 * outside Wayland and otherwise through one lazily made DataControlSelection, whose copied() and
 * failed() this object re-emits after logging them.
 */
#include "Platform/Clipboard.h"

#include "Foundation/Logger.h"
#include "Platform/DataControlSelection.h"

#include <QClipboard>
#include <QGuiApplication>

namespace pinlet {

Clipboard& Clipboard::shared() {
    static Clipboard instance;
    return instance;
}

bool Clipboard::isWaylandSession() {
    // True also for an xcb client under a Wayland session, which either environment variable
    // reveals.
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_SOCKET");
}

void Clipboard::setText(const QString& text) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(text);
}

void Clipboard::setTextWithoutUserInput(const QString& text) {
    if (!isWaylandSession()) {
        QGuiApplication::clipboard()->setText(text);
        // Outside Wayland the copy is taken at once, so copied() is emitted before returning.
        emit copied();
        return;
    }
    dataControl().setSelection(text.toUtf8());
}

DataControlSelection& Clipboard::dataControl() {
    // A null QPointer also covers a selection object already destroyed; a new one is made then.
    if (!dataControl_) {
        dataControl_ = new DataControlSelection(DataControlSelection::defaultAnswerTimeout,
                                                QCoreApplication::instance());
        connect(dataControl_, &DataControlSelection::copied, this, [this] {
            appLogger().info("clipboard.setTextWithoutUserInput.success, via=wlr-data-control");
            emit copied();
        });
        connect(dataControl_, &DataControlSelection::failed, this, &Clipboard::fail);
    }
    return *dataControl_;
}

void Clipboard::fail(const QString& reason) {
    // The reason names no code, so it is written out in full.
    appLogger().error("clipboard.setTextWithoutUserInput.error: " + reason.toStdString());
    emit failed(reason);
}

} // namespace pinlet
