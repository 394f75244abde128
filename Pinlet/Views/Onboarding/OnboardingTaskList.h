#pragma once

#include <QWidget>

namespace pinlet {

class AppStateManager;
class BrowserExtensionOnboardingTask;
class DiskAccessOnboardingTask;
class GroupedForm;
class NotificationsOnboardingTask;

// The three setup steps in a grouped form, one section each, in the order Full Disk Access,
// notifications, browser extension. Shown by the onboarding window and the Permissions tab.
class OnboardingTaskList : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingTaskList(AppStateManager* appStateManager, QWidget* parent = nullptr);

    DiskAccessOnboardingTask* diskAccessTask() const { return diskAccess_; }
    NotificationsOnboardingTask* notificationsTask() const { return notifications_; }
    BrowserExtensionOnboardingTask* browserExtensionTask() const { return browserExtension_; }
    GroupedForm* form() const { return form_; }

private:
    GroupedForm* form_ = nullptr;
    DiskAccessOnboardingTask* diskAccess_ = nullptr;
    NotificationsOnboardingTask* notifications_ = nullptr;
    BrowserExtensionOnboardingTask* browserExtension_ = nullptr;
};

} // namespace pinlet
