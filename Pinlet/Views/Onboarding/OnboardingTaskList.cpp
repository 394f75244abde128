/*
 * Builds a grouped form with one section per setup step, in the order disk access, notifications,
 * browser extension. Each step is added as a row with the wider stepInsets margins, and all three
 * share the one AppStateManager passed in.
 */
#include "Views/Onboarding/OnboardingTaskList.h"

#include "Views/Common/GroupedForm.h"
#include "Views/Common/GroupedFormSection.h"
#include "Views/Onboarding/BrowserExtensionOnboardingTask.h"
#include "Views/Onboarding/DiskAccessOnboardingTask.h"
#include "Views/Onboarding/NotificationsOnboardingTask.h"

#include <QVBoxLayout>

namespace pinlet {

namespace {
// The steps are taller than a plain form row: their rows get a little more air.
const QMargins stepInsets(12, 10, 12, 10);
} // namespace

OnboardingTaskList::OnboardingTaskList(AppStateManager* appStateManager, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    form_ = new GroupedForm(this);
    // Each step calls refresh() at the end of its own constructor, so it already shows the
    // manager's current state before it is added to the form.
    diskAccess_ = new DiskAccessOnboardingTask(appStateManager);
    form_->addSection()->addRow(diskAccess_, stepInsets);
    notifications_ = new NotificationsOnboardingTask(appStateManager);
    form_->addSection()->addRow(notifications_, stepInsets);
    browserExtension_ = new BrowserExtensionOnboardingTask(appStateManager);
    form_->addSection()->addRow(browserExtension_, stepInsets);
    layout->addWidget(form_);
}

} // namespace pinlet
