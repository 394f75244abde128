#include "App/PinletApp.h"

#include "App/AppDelegate.h"
#include "Platform/Application.h"
#include "Platform/OpenFileLimit.h"
#include "Services/AppStateManager.h"
#include "Services/BrowserManager.h"
#include "Views/Settings/SettingsTab.h"
#include "Views/Settings/SettingsView.h"

#include <QTimer>
#include <QWindow>

namespace pinlet {

PinletApp::PinletApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Pinlet"));
    setApplicationDisplayName(QStringLiteral("Pinlet"));
    setDesktopFileName(QStringLiteral("pinlet"));
    // Pinlet lives in the tray: closing its last window must not end it.
    setQuitOnLastWindowClosed(false);
    // Before anything opens its connections: the WebSocket server sizes its connection cap by it.
    OpenFileLimit::raiseToHardLimit();

    appDelegate_ = std::make_unique<AppDelegate>();
    appDelegate_->setSettingsOpener([this] { showSettings(); });

    connect(this, &QGuiApplication::focusWindowChanged, this, &PinletApp::windowActivated);
    connect(this, &QGuiApplication::lastWindowClosed, this,
            [this] { appDelegate_->applicationShouldTerminateAfterLastWindowClosed(); });
}

PinletApp::~PinletApp() {
    delete settingsWindow_;
    appDelegate_.reset();
}

int PinletApp::run() {
    QTimer::singleShot(0, this, [this] { appDelegate_->applicationDidFinishLaunching(); });
    return exec();
}

void PinletApp::showSettings() {
    if (!settingsWindow_) {
        auto* view = new SettingsView(appDelegate_->appStateManager(), appDelegate_->browserManager());
        view->setAttribute(Qt::WA_DeleteOnClose);
        // Titled after the selected tab, as settings windows are; never "Pinlet", the panel's title.
        view->setWindowTitle(labelText(view->selectedTab()));
        connect(view, &SettingsView::selectedTabChanged, view,
                [view](SettingsTab tab) { view->setWindowTitle(labelText(tab)); });
        settingsWindow_ = view;
    }
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

void PinletApp::windowActivated(QWindow* window) {
    // The tray panel is a popup, not a main window: it must not turn Pinlet into a regular
    // application. Nor must a window that has closed meanwhile: the window system may report its
    // activation only after the close, which would undo going back to the tray.
    if (!window || !window->isVisible() || window->type() == Qt::Popup || window->type() == Qt::ToolTip)
        return;
    activateForMainWindow(window);
}

void PinletApp::activateForMainWindow(QWindow* window) {
    Application::setActivationPolicy(ActivationPolicy::regular);
    // The window that became active is the one the user picked, and having the focus it already
    // makes Pinlet the active application. Activating or raising any other window of ours here
    // would take the focus from it, or cover it, the moment the user picks an older window.
    window->raise();
}

} // namespace pinlet
