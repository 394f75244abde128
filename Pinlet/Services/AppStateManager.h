#pragma once

#include "Services/DiskAccessState.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace pinlet {

// Knows whether Pinlet has the two permissions it needs (the Messages database is visible, and
// the session bus has the desktop's notification service) and runs the onboarding: its window, a 5-second
// re-check while it runs, and the Dock-icon policy that goes with it. Also carries the commands
// the views offer around the permissions. Lives on the main thread; every operation is called
// there.
//
// The four published properties announce every assignment, equal value or not, through their
// xxxChanged signal followed by stateChanged().
class AppStateManager : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds permissionCheckInterval{5000};
    static constexpr std::chrono::milliseconds notificationPermissionTimeout{5000};
    static constexpr int onboardingWindowWidth = 800;
    static constexpr int onboardingWindowHeight = 650;

    // The onboarding window's content is built by the views layer, which Services may not
    // depend on. Called once per window; the window takes ownership of the widget.
    using ContentFactory = std::function<QWidget*(AppStateManager*)>;

    // Logs "appStateManager.init" and checks both permissions, so the published properties are
    // current when the constructor returns. When the session bus has no notification service yet
    // it waits for one for up to `notificationTimeout`. While the onboarding runs, the permissions
    // are checked again every `recheckInterval`. The application keeps both at 5 seconds; tests
    // shorten them.
    explicit AppStateManager(QObject* parent = nullptr);
    AppStateManager(std::chrono::milliseconds recheckInterval, std::chrono::milliseconds notificationTimeout,
                    QObject* parent = nullptr);
    ~AppStateManager() override;

    bool hasAllRequiredPermissions() const { return hasAllRequiredPermissions_; }
    bool isOnboardingRunning() const { return isOnboardingRunning_; }
    DiskAccessState diskAccessState() const { return diskAccessState_; }
    bool notificationState() const { return notificationState_; }

    // Re-checks both permissions and assigns diskAccessState, notificationState and
    // hasAllRequiredPermissions, in this order.
    void updatePermissionsStatus();
    // The stored disk state and a fresh notification check; changes nothing.
    bool hasRequiredPermissions();
    // Whether the session bus has the notification service (its name is owned or can be started
    // on demand). Blocks the calling thread for at most the notification time-out (5 seconds);
    // false when the bus does not answer within it.
    bool hasNotificationPermissions();
    DiskAccessState checkDiskAccess();

    void markOnboardingAsCompleted();
    // Shows the onboarding window (built the first time, the same one later) and starts the
    // re-check unless it runs already.
    void startOnboarding();
    void closeOnboardingWindow();
    // Asynchronous: asks the notification service, then updates the permissions on the main
    // thread whatever the answer.
    void requestNotificationPermission();
    void updateDockIconVisibility(bool visible);
    void installBrowserExtension();
    void requestFullDiskAccess();
    // Removes every stored preference and terminates the application.
    void resetStateAndQuit();

    void setOnboardingContentFactory(ContentFactory factory);
    // Present from the first startOnboarding() until the onboarding is completed; closing the
    // window only hides it.
    QWidget* onboardingWindow() const { return onboardingWindow_; }
    bool isPermissionCheckRunning() const { return permissionCheckTimer_ != nullptr; }

signals:
    void hasAllRequiredPermissionsChanged(bool value);
    void isOnboardingRunningChanged(bool value);
    void diskAccessStateChanged(const pinlet::DiskAccessState& state);
    void notificationStateChanged(bool value);
    // After any of the four above.
    void stateChanged();

private:
    void startPermissionCheck();
    void stopPermissionCheck();
    void checkPermissions();
    QWidget* createOnboardingWindow();

    void setHasAllRequiredPermissions(bool value);
    void setOnboardingRunning(bool value);
    void setDiskAccessState(const DiskAccessState& state);
    void setNotificationState(bool value);

    bool hasAllRequiredPermissions_ = false;
    bool isOnboardingRunning_ = false;
    DiskAccessState diskAccessState_ = DiskAccessState::needsPermission();
    bool notificationState_ = false;
    QPointer<QWidget> onboardingWindow_;
    QTimer* permissionCheckTimer_ = nullptr;
    ContentFactory contentFactory_;
    const std::chrono::milliseconds recheckInterval_;
    const std::chrono::milliseconds notificationTimeout_;
    // Set while the constructor's check runs: only it waits for a service that is not there yet.
    bool awaitNotificationService_ = false;
};

} // namespace pinlet
