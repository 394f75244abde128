#pragma once

#include <QList>
#include <QObject>

#include <functional>

class QWidget;

namespace pinlet {

// Whether the application shows itself as a regular windowed application or only lives in the
// tray. Linux desktops have no Dock, so the policy is kept as state; what matters is that an
// application with no window open keeps running under either policy.
enum class ActivationPolicy { regular, accessory };

// The running application as the rest of Pinlet sees it: activating it, its activation policy,
// terminating it and its list of windows. Needs a QApplication; every call is made on the main
// thread.
class Application : public QObject {
    Q_OBJECT
public:
    static Application& shared();

    // Brings the application's frontmost visible window up and gives it the input focus, whatever
    // application was active before.
    static void activate();
    // Brings `window` to the user with the input focus, whatever application was active before:
    // shown, no longer minimized, on the virtual desktop the user is on, in front of the others.
    static void orderFront(QWidget* window);

    // Also stops the application from quitting when its last window closes: Pinlet lives in the
    // tray and is only ended by an explicit terminate().
    static void setActivationPolicy(ActivationPolicy policy);
    static ActivationPolicy activationPolicy();

    // Ends the event loop at once (no window is asked whether it may close). A handler set with
    // setTerminateHandler() runs instead; the signal terminateRequested() is emitted either way.
    static void terminate();
    // Replaces what terminate() does, for tests and embedders; an empty function restores the
    // default.
    static void setTerminateHandler(std::function<void()> handler);

    // The application's top-level windows that have been shown at least once (hidden ones
    // included), oldest first. Tool tips and the desktop are not windows in this sense.
    static QList<QWidget*> windows();

signals:
    void activationPolicyChanged(pinlet::ActivationPolicy policy);
    void terminateRequested();

private:
    Application() = default;
    ActivationPolicy policy_ = ActivationPolicy::regular;
    std::function<void()> terminateHandler_;
};

} // namespace pinlet
