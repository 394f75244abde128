#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace pinlet {

class AppDelegate;

// The application: its delegate, created with it, and its one scene, the settings window, shown
// on demand. Whenever one of its windows becomes active it comes to the front as a regular
// application; when the last one closes it goes on living in the tray.
class PinletApp : public QApplication {
    Q_OBJECT
public:
    PinletApp(int& argc, char** argv);
    ~PinletApp() override;

    // Pinlet shows itself only in a graphical desktop session (X11 or Wayland). Without one Qt
    // aborts with advice to reinstall; called before the application is made, this instead says
    // in one line on standard error what Pinlet needs and ends the process with status 1: at
    // once when the environment names no display, or when the platform plugin cannot open the
    // display it names.
    static void requireDesktopSession();

    // Finishes launching and runs the event loop until the application terminates.
    int run();

    AppDelegate& appDelegate() const { return *appDelegate_; }
    // The settings window, made the first time it is asked for, opened at its General tab.
    void showSettings();
    QWidget* settingsWindow() const { return settingsWindow_; }

private:
    void windowActivated(QWindow* window);
    void activateForMainWindow(QWindow* window);

    std::unique_ptr<AppDelegate> appDelegate_;
    QPointer<QWidget> settingsWindow_;
};

} // namespace pinlet
