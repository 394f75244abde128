#pragma once

#include "Views/Onboarding/OnboardingTask.h"

namespace pinlet {

// The notifications step: done when the session bus had the desktop's notification service at the
// latest answer. Each redraw asks again in the background; a changed answer redraws the step.
class NotificationsOnboardingTask : public OnboardingTask {
    Q_OBJECT
public:
    explicit NotificationsOnboardingTask(AppStateManager* appStateManager, QWidget* parent = nullptr);

protected:
    bool isDone() override;
    // Returns at once; the request runs from the event loop and the manager's refreshed state
    // redraws the step when the answer comes.
    void performAction() override;
};

} // namespace pinlet
