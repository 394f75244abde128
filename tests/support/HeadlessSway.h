#pragma once

#include "ChildProcess.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

namespace pinlet::test {

// A Wayland compositor of the test's own: sway on its headless backend, one 1280x800 output, no
// Xwayland, no window borders. sway refuses to run as root, so a test running as root runs it as
// the unprivileged user nobody, with a runtime folder of that user's own; the test's own clients
// still reach it, through the absolute socket path that start() puts in WAYLAND_DISPLAY.
//
// Made without an event loop, so that a test program can start it before its QApplication and
// point Qt at it. sway stops with the object, and with the test process however that ends. What
// sway says, and what the test process writes to standard error, is kept in the test's log folder
// (TestLogs), so that a failed test explains itself.
class HeadlessSway {
public:
    static constexpr int width = 1280;
    static constexpr int height = 800;

    HeadlessSway() = default;
    ~HeadlessSway();
    HeadlessSway(const HeadlessSway&) = delete;
    HeadlessSway& operator=(const HeadlessSway&) = delete;

    // Starts sway and waits (up to 30 s) for its socket. With `exportDisplay`, WAYLAND_DISPLAY
    // and SWAYSOCK name it for this process and what it starts (and DISPLAY is unset). On failure
    // `error` says why, with the end of what sway printed.
    bool start(bool exportDisplay = true, QString* error = nullptr);
    void stop();

    QString waylandDisplay() const { return waylandDisplay_; }
    QString swaySocket() const { return swaySocket_; }

    // Runs a sway command (as swaymsg does); true when sway carried it out.
    bool command(const QString& text) const;
    // The windows titled exactly `title` that sway shows on the current workspace, in layout
    // coordinates.
    QList<QRect> windows(const QString& title) const;
    // The title of the window with the focus, empty when none has it.
    QString focusedTitle() const;
    // The name of the workspace the user is on.
    QString focusedWorkspace() const;
    // Saves what the output shows (grim).
    bool screenshot(const QString& path) const;

private:
    QByteArray swaymsg(const QStringList& arguments) const;

    ChildProcess sway_;
    QString runtimeDir_;
    QString waylandDisplay_;
    QString swaySocket_;
};

} // namespace pinlet::test
