#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace pinlet {

class DataControlSelection;

// The desktop's clipboard. A copy that follows a click in one of our windows goes through
// QClipboard like any other (setText). A copy that no input of the user in Pinlet triggered, such
// as the activation of a notification in the desktop's notification centre, needs more
// (setTextWithoutUserInput).
//
// On X11 this is QClipboard too. A Wayland compositor takes a new selection only from the client
// that had the latest input, which a D-Bus activation is not, and ignores the rest without a
// word. There the text goes through the compositor's clipboard-manager protocol, data-control
// (offered by wlroots compositors and KDE), spoken by Pinlet itself on a connection of its own
// and served from memory until another copy replaces it (see DataControlSelection); the code never
// reaches a file. The selection ends with Pinlet, as a Wayland clipboard owner's does. Where the
// compositor offers no data-control protocol or does not answer, nothing is copied and an error
// is logged.
//
// Main thread only; the Wayland copy is asynchronous and reports through the signals.
class Clipboard : public QObject {
    Q_OBJECT
public:
    static Clipboard& shared();

    // Whether the desktop session is Wayland's (whatever platform plugin Qt runs on, since an
    // X11 client under Xwayland is no better off).
    static bool isWaylandSession();

    // Replaces the clipboard's whole content with `text` as plain text. Does nothing in a process
    // without a GUI application (the command-line probe), which has no clipboard.
    void setText(const QString& text);
    void setTextWithoutUserInput(const QString& text);

signals:
    void copied();
    void failed(const QString& reason);

private:
    Clipboard() = default;
    DataControlSelection& dataControl();
    void fail(const QString& reason);

    // Made on the first Wayland copy, as a child of the application object, so that the
    // connection and whatever it serves end with the application.
    QPointer<DataControlSelection> dataControl_;
};

} // namespace pinlet
