#pragma once

#include <QWidget>

namespace pinlet {

class AppStateManager;
class OnboardingTaskList;

// The Permissions tab: the onboarding window's setup steps, with the same symbols and actions.
class PermissionsView : public QWidget {
    Q_OBJECT
public:
    explicit PermissionsView(AppStateManager* appStateManager, QWidget* parent = nullptr);

    OnboardingTaskList* taskList() const { return taskList_; }

private:
    OnboardingTaskList* taskList_ = nullptr;
};

} // namespace pinlet
