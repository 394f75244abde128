#pragma once

#include "Services/AppStateManager.h"
#include "Views/Onboarding/OnboardingItemStatusIcon.h"

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace pinlet {

class OnboardingItemLayout;

// What the three setup steps share: one OnboardingItemLayout row with the step's status symbol,
// title and description, and the step's button while the step is not done. The step keeps no
// state of its own: whether it is done is worked out afresh at every redraw, and it redraws
// whenever the manager announces a change.
class OnboardingTask : public QWidget {
    Q_OBJECT
public:
    ~OnboardingTask() override;

    AppStateManager* appStateManager() const { return appStateManager_; }
    OnboardingItemLayout* itemLayout() const { return layout_; }
    OnboardingItemStatusIcon* statusIcon() const { return statusIcon_; }
    // The step's button, or null while the step is done.
    QPushButton* actionButton() const { return button_; }
    QString title() const { return title_; }
    QString description() const { return description_; }
    QString buttonText() const { return buttonText_; }

    // Works out whether the step is done and redraws it accordingly.
    void refresh();

signals:
    // After every redraw.
    void refreshed();

protected:
    OnboardingTask(AppStateManager* appStateManager, const QString& title, const QString& description,
                   const QString& buttonText, QWidget* parent);

    // Each subclass calls refresh() once at the end of its constructor: the condition is its own.
    virtual bool isDone() = 0;
    virtual void performAction() = 0;
    // The view placed at the trailing end around the step's button.
    virtual QWidget* makeActionView(QPushButton* button);

private:
    void scheduleRefresh();
    QWidget* makePopoverContent() const;

    QPointer<AppStateManager> appStateManager_;
    QString title_;
    QString description_;
    QString buttonText_;
    OnboardingItemLayout* layout_ = nullptr;
    OnboardingItemStatusIcon* statusIcon_ = nullptr;
    QPushButton* button_ = nullptr;
    bool refreshPending_ = false;
};

} // namespace pinlet
