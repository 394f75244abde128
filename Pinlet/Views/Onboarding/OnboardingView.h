#pragma once

#include "Views/Common/ApplicationVersion.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace pinlet {

class AppStateManager;
class OnboardingTaskList;

// The content of the onboarding window: the application's icon, the welcome title and the
// version, the instruction line, the three setup steps and "Start using Pinlet" (also Ctrl+Return),
// which completes the onboarding whatever the state of the steps.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    // Without a version the header holds the icon and the title only.
    explicit OnboardingView(AppStateManager* appStateManager,
                            std::optional<QString> version = applicationVersion(), QWidget* parent = nullptr);

    OnboardingTaskList* taskList() const { return taskList_; }
    QPushButton* startButton() const { return startButton_; }
    QLabel* titleLabel() const { return title_; }
    // Null when there is no version.
    QLabel* versionLabel() const { return version_; }
    QLabel* instructionLabel() const { return instruction_; }
    QLabel* iconLabel() const { return icon_; }

private:
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* instruction_ = nullptr;
    OnboardingTaskList* taskList_ = nullptr;
    QPushButton* startButton_ = nullptr;
};

} // namespace pinlet
