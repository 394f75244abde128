#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <sys/types.h>

namespace pinlet::test {

// A D-Bus session bus of the test's own: a dbus-daemon child process whose only service directory
// is an empty folder of its own, so nothing on the bus is started on demand (an installed
// notification daemon cannot appear by itself) until a test puts a .service file there and has the
// bus reload its configuration. start() points DBUS_SESSION_BUS_ADDRESS at the bus and
// PINLET_TEST_BUS_SERVICE_DIR at that folder.
//
// QtDBus reads the session bus address once, the first time anything in the process uses the
// session bus, and the platform theme of a QGuiApplication may do so while it is constructed.
// Start the bus before the application object exists: PINLET_TEST_MAIN_WITH_PRIVATE_BUS in
// PrivateBusTestMain.h does that for a Qt Test program. Processes started afterwards inherit the
// address through the environment.
//
// The daemon is stopped when the object goes away, and also when the test process dies.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Starts the daemon and waits (up to 30 s) for its address. False, with the reason in
    // `error`, when dbus-daemon cannot be started.
    bool start(QString* error = nullptr);
    // start() for a test program's main(): says on standard error why the bus could not start.
    bool startOrReport();
    void stop();

    bool isRunning() const { return pid_ > 0; }
    QString address() const { return address_; }

    static constexpr auto serviceDirectoryVariable = "PINLET_TEST_BUS_SERVICE_DIR";
    // The service folder of the bus this process was started on; empty without one.
    static QString serviceDirectory();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    pid_t pid_ = -1;
    QString address_;
};

} // namespace pinlet::test
