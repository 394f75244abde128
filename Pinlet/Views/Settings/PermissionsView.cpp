/*
 * Shows the onboarding task list inside the shared tab padding, passing the state manager straight
 * to it.
 */
#include "Views/Settings/PermissionsView.h"

#include "Views/Common/FormStyle.h"
#include "Views/Onboarding/OnboardingTaskList.h"

#include <QVBoxLayout>

namespace pinlet {

PermissionsView::PermissionsView(AppStateManager* appStateManager, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(formstyle::tabPadding);
    taskList_ = new OnboardingTaskList(appStateManager, this);
    layout->addWidget(taskList_);
    // The stretch keeps the list at the top when the page is taller than the list.
    layout->addStretch(1);
}

} // namespace pinlet
