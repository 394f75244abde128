#include "App/PinletApp.h"

#include "App/AppDelegate.h"
#include "Messages/MessagesDatabase.h"
#include "Platform/Application.h"
#include "Platform/OpenFileLimit.h"
#include "Services/AppStateManager.h"
#include "Services/BrowserManager.h"
#include "Views/Settings/SettingsTab.h"
#include "Views/Settings/SettingsView.h"

#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace pinlet {

namespace {

constexpr auto needsDesktop = "Pinlet needs a graphical desktop session (X11 or Wayland)";

QtMessageHandler previousHandler = nullptr;
// What the platform plugins said while the application was being made, held back in case they
// fail: then only our line is shown.
QList<std::pair<QtMsgType, QString>>* heldBack = nullptr;

void startupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg && heldBack) {
        std::fprintf(stderr, "%s: no display could be opened.\n", needsDesktop);
        std::_Exit(1);
    }
    if (heldBack && QByteArray(context.category ? context.category : "").startsWith("qt.qpa")) {
        heldBack->append({type, message});
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

void PinletApp::requireDesktopSession() {
    // An explicit platform (the tests' offscreen one) is the caller's choice.
    const bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (!platformChosen && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_SOCKET")) {
        std::fprintf(stderr, "%s: neither DISPLAY nor WAYLAND_DISPLAY is set.\n", needsDesktop);
        std::exit(1);
    }
    heldBack = new QList<std::pair<QtMsgType, QString>>;
    previousHandler = qInstallMessageHandler(startupMessageHandler);
}

PinletApp::PinletApp(int& argc, char** argv) : QApplication(argc, argv) {
    // Made: what the platform plugins held back was no failure after all.
    if (heldBack) {
        qInstallMessageHandler(previousHandler);
        const auto held = std::exchange(heldBack, nullptr);
        for (const auto& [type, message] : *held)
            qt_message_output(type, QMessageLogContext(), message);
        delete held;
    }
    setApplicationName(QStringLiteral("Pinlet"));
    setApplicationDisplayName(QStringLiteral("Pinlet"));
    setDesktopFileName(QStringLiteral("pinlet"));
    // Pinlet lives in the tray: closing its last window must not end it.
    setQuitOnLastWindowClosed(false);
    // Before anything opens its connections: the WebSocket server sizes its connection cap by it.
    OpenFileLimit::raiseToHardLimit();
    // Before the first sync, while no other thread can be using SQLite.
    MessagesDatabase::configureLibrary();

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
    // Also when the window is minimized or on another desktop: the user asked for it.
    Application::orderFront(settingsWindow_);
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
