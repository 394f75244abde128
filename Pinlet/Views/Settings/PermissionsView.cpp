#include "Views/Settings/PermissionsView.h"

#include "Views/Onboarding/OnboardingTaskList.h"

#include <QVBoxLayout>

namespace pinlet {

PermissionsView::PermissionsView(AppStateManager* appStateManager, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    taskList_ = new OnboardingTaskList(appStateManager, this);
    layout->addWidget(taskList_);
    layout->addStretch(1);
}

} // namespace pinlet
