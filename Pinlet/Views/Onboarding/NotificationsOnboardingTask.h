#pragma once

#include "Views/Onboarding/OnboardingTask.h"

namespace pinlet {

// The notifications step: done when the desktop's notification service answers. Asking blocks
// the main thread for up to five seconds when the service does not answer, once per redraw.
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
