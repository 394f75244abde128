/*
 * The Full Disk Access setup step counts as done only when the manager's disk-access state is of
 * kind hasDiskAccess. Its button asks the manager for full disk access, and the button sits
 * right-aligned in a stack of its own.
 */
#include "Views/Onboarding/DiskAccessOnboardingTask.h"

#include "Services/AppStateManager.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace pinlet {

DiskAccessOnboardingTask::DiskAccessOnboardingTask(AppStateManager* appStateManager, QWidget* parent)
    : OnboardingTask(appStateManager, tr("Disk access to your library folder"),
                     tr("Pinlet requires disk access to your library folder to search for new 2fa codes"),
                     tr("Grant full disk access"), parent) {
    refresh();
}

bool DiskAccessOnboardingTask::isDone() {
    return appStateManager()->diskAccessState().kind() == DiskAccessState::Kind::hasDiskAccess;
}

void DiskAccessOnboardingTask::performAction() {
    appStateManager()->requestFullDiskAccess();
}

// Adding the button to the stack's layout makes the stack its parent, so the caller receives one
// widget that owns the button. The zero margins keep the button's edge flush with the row.
QWidget* DiskAccessOnboardingTask::makeActionView(QPushButton* button) {
    auto* stack = new QWidget;
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(button, 0, Qt::AlignRight);
    return stack;
}

} // namespace pinlet
