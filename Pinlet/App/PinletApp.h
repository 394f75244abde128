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
