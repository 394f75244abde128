#pragma once

#include "Views/Onboarding/OnboardingTask.h"

namespace pinlet {

// The Full Disk Access step: done when the manager's last disk check found the Messages
// database; its button opens the place where the user grants access.
class DiskAccessOnboardingTask : public OnboardingTask {
    Q_OBJECT
public:
    explicit DiskAccessOnboardingTask(AppStateManager* appStateManager, QWidget* parent = nullptr);

protected:
    bool isDone() override;
    void performAction() override;
    QWidget* makeActionView(QPushButton* button) override;
};

} // namespace pinlet
