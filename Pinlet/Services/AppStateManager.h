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

enum class ServiceWait;

// Knows whether Pinlet has the two permissions it needs (the Messages database is visible, and
// the session bus has the desktop's notification service) and runs the onboarding: its window, a 5-second
// re-check while it runs, and the Dock-icon policy that goes with it. Also carries the commands
// the views offer around the permissions. Lives on the main thread; every operation is called
// there, and none waits for the session bus: the notification service is asked asynchronously.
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

    // Logs "appStateManager.init" and checks both permissions; the published properties take the
    // answer when the notification service has given it (see permissionsKnown()). When the session
    // bus has no notification service yet, this first check waits for one for up to
    // `notificationTimeout`. While the onboarding runs, the permissions are checked again every
    // `recheckInterval`. The application keeps both at 5 seconds; tests shorten them.
    explicit AppStateManager(QObject* parent = nullptr);
    AppStateManager(std::chrono::milliseconds recheckInterval, std::chrono::milliseconds notificationTimeout,
                    QObject* parent = nullptr);
    ~AppStateManager() override;

    bool hasAllRequiredPermissions() const { return hasAllRequiredPermissions_; }
    bool isOnboardingRunning() const { return isOnboardingRunning_; }
    DiskAccessState diskAccessState() const { return diskAccessState_; }
    bool notificationState() const { return notificationState_; }
    // Whether a permission check has completed. Until then the published properties hold their
    // initial values, which are no answer yet.
    bool permissionsKnown() const { return permissionsKnown_; }

    // Re-checks both permissions: the disk at once, the notification service asynchronously.
    // Once the service has answered (false when the bus gave no answer within the notification
    // time-out) assigns diskAccessState, notificationState and hasAllRequiredPermissions, in this
    // order.
    void updatePermissionsStatus();
    // The stored disk state and the latest notification answer; changes nothing.
    bool hasRequiredPermissions();
    // Whether the session bus had the notification service (its name owned or startable on
    // demand) at the latest answer, and asks again in the background, so that the next call
    // returns a fresh answer and a changed one is announced by notificationAnswerChanged().
    // Changes no published property.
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
    // The latest answer about the notification service, which hasNotificationPermissions()
    // returns, has changed. Not a published property: what shows that answer asks again.
    void notificationAnswerChanged(bool value);

private:
    void startPermissionCheck();
    void stopPermissionCheck();
    void checkPermissions();
    // updatePermissionsStatus(), waiting for a notification service that is not there yet when
    // asked to.
    void updatePermissions(ServiceWait wait);
    // Asks the session bus for the notification service, keeps the answer as the latest one and
    // calls `answered` with it, on the main thread, once it has come.
    void askForNotificationService(ServiceWait wait, std::function<void(bool)> answered);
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
    bool permissionsKnown_ = false;
    bool notificationAnswer_ = false;
};

} // namespace pinlet
