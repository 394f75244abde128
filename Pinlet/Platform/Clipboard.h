#pragma once

#include <QObject>
#include <QString>

#include <chrono>

namespace pinlet {

// The desktop's clipboard for a copy that no input of the user in Pinlet triggered, such as the
// activation of a notification in the desktop's notification centre. (A copy that follows a click
// in one of our windows goes through QClipboard like any other.)
//
// On X11 this is QClipboard too. A Wayland compositor takes a new selection only from the client
// that had the latest input, which a D-Bus activation is not, and ignores the rest without a
// word. There the text goes through the compositor's clipboard-manager protocol, "data-control"
// (wlr or ext, offered by wlroots compositors and KDE), spoken by wl-copy of wl-clipboard: a
// maintained tool that keeps serving the selection after the copy, even after Pinlet quits, as a
// clipboard owner must on Wayland. The text reaches wl-copy through a pipe, never its command
// line. Where the compositor offers no data-control protocol, or wl-copy is missing or fails,
// nothing is copied and an error is logged.
//
// Main thread only; the Wayland copy is asynchronous and reports through the signals.
class Clipboard : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds waylandTimeout{10000};

    static Clipboard& shared();

    // Whether the desktop session is Wayland's (whatever platform plugin Qt runs on, since an
    // X11 client under Xwayland is no better off).
    static bool isWaylandSession();

    void setTextWithoutUserInput(const QString& text);

    // Where wl-copy is looked up; tests point it elsewhere.
    void setWlCopyProgram(const QString& program) { wlCopy_ = program; }

signals:
    void copied();
    void failed(const QString& reason);

private:
    Clipboard() = default;
    void copyThroughDataControl(const QString& text);
    void fail(const QString& reason);

    QString wlCopy_ = QStringLiteral("wl-copy");
};

} // namespace pinlet
