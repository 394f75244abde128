#pragma once

#include "Views/Common/Popover.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace pinlet {

// A setup step's status symbol: a green outline check when the step is done, otherwise an orange
// warning symbol that is a button and opens a popover explaining what is missing.
class OnboardingItemStatusIcon : public QWidget {
    Q_OBJECT
public:
    enum class Value { complete, warning };

    // Builds the warning popover's content each time the popover opens; may return null. Never
    // called while the state is `complete`.
    using ContentBuilder = std::function<QWidget*()>;

    OnboardingItemStatusIcon(Value state, ContentBuilder content, QWidget* parent = nullptr);

    Value state() const { return state_; }
    // Swaps the check mark and the warning button in place; an open popover closes with the
    // warning button.
    void setState(Value state);

    bool isPopoverPresented() const { return popover_ && popover_->isVisible(); }
    // The open popover, or null.
    Popover* popover() const { return isPopoverPresented() ? popover_.data() : nullptr; }
    // The warning button, or null in the `complete` state.
    QToolButton* warningButton() const { return button_; }
    // The check mark, or null in the `warning` state.
    QLabel* checkMark() const { return checkMark_; }

signals:
    void popoverPresentedChanged(bool presented);

private:
    void rebuild();
    void togglePopover();

    Value state_;
    ContentBuilder content_;
    QLabel* checkMark_ = nullptr;
    QToolButton* button_ = nullptr;
    QPointer<Popover> popover_;
};

} // namespace pinlet
