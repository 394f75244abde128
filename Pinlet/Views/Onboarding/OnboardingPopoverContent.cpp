/*
 * Stacks a headline label over an optional content widget in a zero-margin column. The content
 * sits in a nested column, and when it is null the headline stands alone.
 */
#include "Views/Onboarding/OnboardingPopoverContent.h"

#include "Views/Common/FormStyle.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pinlet {

OnboardingPopoverContent::OnboardingPopoverContent(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    title_ = formstyle::makeLabel(title, formstyle::TextStyle::headline, this);
    layout->addWidget(title_);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(12);
    // Adding the content to the layout makes this widget its parent, which is how ownership
    // passes.
    if (content_)
        body->addWidget(content_);
    layout->addLayout(body);
}

QString OnboardingPopoverContent::title() const {
    return title_->text();
}

} // namespace pinlet
