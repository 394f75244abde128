#pragma once

#include "Views/Common/Popover.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace pinlet {

// Named as in the documents, where it is a layout; here it is the widget that lays the row out.
//
// One setup step's row: the leading content (the step's status symbol), the title, optionally
// followed by an info button with a popover, above a dimmed description, and the step's action at
// the trailing end. The row adds no padding, frame or background of its own.
class OnboardingItemLayout : public QWidget {
    Q_OBJECT
public:
    // Builds the info popover's content each time it opens; only called when the info button
    // is shown.
    using ViewBuilder = std::function<QWidget*()>;

    // Takes ownership of `actionView` and `content`; either may be null.
    OnboardingItemLayout(const QString& title, QWidget* actionView, const QString& description,
                         ViewBuilder infoPopoverContent, bool showInfoIcon, QWidget* content,
                         QWidget* parent = nullptr);

    QWidget* actionView() const { return actionView_; }
    // Replaces the action view, deleting the previous one; null leaves the trailing end empty.
    void setActionView(QWidget* actionView);
    QWidget* content() const { return content_; }

    QString title() const;
    QString description() const;
    QLabel* titleLabel() const { return title_; }
    QLabel* descriptionLabel() const { return description_; }
    // Null unless the info icon is shown.
    QToolButton* infoButton() const { return infoButton_; }

    bool isInstructionsPopoverPresented() const { return popover_ && popover_->isVisible(); }
    Popover* instructionsPopover() const {
        return isInstructionsPopoverPresented() ? popover_.data() : nullptr;
    }

signals:
    void instructionsPopoverPresentedChanged(bool presented);

private:
    void toggleInstructionsPopover();

    QHBoxLayout* row_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    QToolButton* infoButton_ = nullptr;
    QWidget* actionView_ = nullptr;
    QWidget* content_ = nullptr;
    ViewBuilder infoPopoverContent_;
    QPointer<Popover> popover_;
};

} // namespace pinlet
