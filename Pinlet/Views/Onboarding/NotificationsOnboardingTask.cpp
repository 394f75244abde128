/*
 * The notifications setup step is done when the manager reports notification permissions. Its
 * button queues the permission request on the event loop instead of making it inside the click
 * handler.
 */
#include "Views/Onboarding/NotificationsOnboardingTask.h"

#include "Services/AppStateManager.h"

#include <QPointer>

namespace pinlet {

NotificationsOnboardingTask::NotificationsOnboardingTask(AppStateManager* appStateManager, QWidget* parent)
    : OnboardingTask(appStateManager, tr("Allow Pinlet to show notifications"),
                     tr("Pinlet requires permissions to show notifications on your Mac."), tr("Allow"),
                     parent) {
    refresh();
}

bool NotificationsOnboardingTask::isDone() {
    return appStateManager()->hasNotificationPermissions();
}

void NotificationsOnboardingTask::performAction() {
    // If the manager is destroyed before the queued call runs, the guarded pointer turns null and
    // the lambda skips the request.
    QPointer<AppStateManager> manager(appStateManager());
    QMetaObject::invokeMethod(
        manager,
        [manager] {
            if (manager)
                manager->requestNotificationPermission();
        },
        Qt::QueuedConnection);
}

} // namespace pinlet
