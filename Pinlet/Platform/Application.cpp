#include "Platform/Application.h"

#include "Platform/DesktopSession.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace pinlet {

Application& Application::shared() {
    static Application instance;
    return instance;
}

void Application::activate() {
    const QList<QWidget*> all = windows();
    // The most recently created visible window is the one the user just asked for.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        QWidget* window = *it;
        if (!window->isVisible())
            continue;
        window->raise();
        window->activateWindow();
        return;
    }
}

void Application::orderFront(QWidget* window) {
    if (!window)
        return;
    // A Wayland client learns neither whether its window is minimized or on another workspace,
    // nor whether the compositor will honour an activation: sway, by default, only marks the
    // window urgent. Every compositor gives the focus to a window newly shown in answer to the
    // user's click, on the workspace the user is on.
    if (DesktopSession::isWayland() && window->isVisible() && !window->isActiveWindow())
        window->hide();
    // Only the minimized state goes: a maximized window stays maximized. On X11 this maps the
    // window again, which the window manager takes for a request to restore it.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    DesktopSession::moveToCurrentDesktop(window->windowHandle());
    window->show();
    window->raise();
    window->activateWindow();
}

void Application::setActivationPolicy(ActivationPolicy policy) {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    Application& app = shared();
    app.policy_ = policy;
    emit app.activationPolicyChanged(policy);
}

ActivationPolicy Application::activationPolicy() {
    return shared().policy_;
}

void Application::terminate() {
    Application& app = shared();
    emit app.terminateRequested();
    if (app.terminateHandler_)
        app.terminateHandler_();
    else
        QCoreApplication::exit(0);
}

void Application::setTerminateHandler(std::function<void()> handler) {
    shared().terminateHandler_ = std::move(handler);
}

QList<QWidget*> Application::windows() {
    // QApplication::topLevelWidgets() comes from a hash and has no stable order; the platform
    // windows are listed in the order they were created.
    QList<QWidget*> result;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWindow* handle : QGuiApplication::topLevelWindows()) {
        for (QWidget* widget : widgets) {
            if (widget->windowHandle() != handle)
                continue;
            const Qt::WindowType type = widget->windowType();
            if (type != Qt::ToolTip && type != Qt::Desktop)
                result.append(widget);
            break;
        }
    }
    return result;
}

} // namespace pinlet
