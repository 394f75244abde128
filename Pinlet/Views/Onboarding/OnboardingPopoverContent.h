#pragma once

#include <QWidget>

class QLabel;

namespace pinlet {

// The body of a setup step's popover: a headline above free content. It adds no padding of its
// own; the popover that shows it supplies the padding and the width limit.
class OnboardingPopoverContent : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `content`, which may be null.
    OnboardingPopoverContent(const QString& title, QWidget* content, QWidget* parent = nullptr);

    QString title() const;
    QWidget* content() const { return content_; }

private:
    QLabel* title_ = nullptr;
    QWidget* content_ = nullptr;
};

} // namespace pinlet
