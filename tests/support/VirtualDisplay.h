#pragma once

#include <QString>

#include <sys/types.h>

namespace pinlet::test {

// An X server of the test's own: Xvfb at 1280x800 on the first free display number from :90 on,
// and, on request, a window manager (openbox) on it. Made without an event loop, so that a test
// program can start it before its QApplication and point Qt at it. Everything it started stops
// with the object, and with the test process however that ends.
class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Starts the server and waits until it takes connections. With `exportDisplay`, DISPLAY
    // names it for this process and what it starts.
    bool start(bool exportDisplay = true, QString* error = nullptr);
    // Starts openbox and waits (up to 30 s) until it manages the screen.
    bool startWindowManager(QString* error = nullptr);
    void stop();

    // ":<number>"
    QString display() const { return display_; }

private:
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    QString display_;
};

} // namespace pinlet::test
