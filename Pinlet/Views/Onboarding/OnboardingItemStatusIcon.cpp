/*
 * Shows a setup step's status as one of two child widgets, rebuilt whenever the state changes: a
 * fixed-size green check-mark label when complete, or a borderless orange warning button
 * otherwise. Clicking the warning button toggles a Popover whose content the builder makes fresh
 * at each opening. popoverPresentedChanged reports each opening and each dismissal. Rebuilding
 * closes any open popover first, because that popover hangs off the warning button about to be
 * deleted.
 */
#include "Views/Onboarding/OnboardingItemStatusIcon.h"
#include "Platform/SymbolImages.h"

#include "Views/Common/FormStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace pinlet {

namespace {

// The symbols follow the "title2" text style, whose glyphs are about this tall.
constexpr int symbolSize = 20;

} // namespace

OnboardingItemStatusIcon::OnboardingItemStatusIcon(Value state, ContentBuilder content, QWidget* parent)
    : QWidget(parent), state_(state), content_(std::move(content)) {
    auto* layout = new QHBoxLayout(this);
    // The trailing gap is the only spacing the icon adds of its own.
    layout->setContentsMargins(0, 0, 6, 0);
    layout->setSpacing(0);
    rebuild();
}

void OnboardingItemStatusIcon::setState(Value state) {
    // With an unchanged state nothing is rebuilt, so an open popover stays open.
    if (state == state_)
        return;
    state_ = state;
    rebuild();
}

void OnboardingItemStatusIcon::rebuild() {
    if (isPopoverPresented())
        popover_->close();
    // Both children are deleted on every rebuild and only the one the new state needs is created.
    // Afterwards exactly one of checkMark_ and button_ is non-null.
    delete checkMark_;
    checkMark_ = nullptr;
    delete button_;
    button_ = nullptr;

    // Both symbols are rendered for the widget's current device pixel ratio.
    const qreal ratio = devicePixelRatioF();
    if (state_ == Value::complete) {
        checkMark_ = new QLabel(this);
        checkMark_->setObjectName(QStringLiteral("checkMark"));
        checkMark_->setPixmap(symbolPixmap(QStringLiteral("checkmark.circle"),
                                           formstyle::systemColor(formstyle::SystemColor::green),
                                           QSize(symbolSize, symbolSize), ratio));
        checkMark_->setFixedSize(symbolSize, symbolSize);
        layout()->addWidget(checkMark_);
    } else {
        button_ = new QToolButton(this);
        button_->setObjectName(QStringLiteral("warningButton"));
        button_->setAutoRaise(true);
        button_->setCursor(Qt::PointingHandCursor);
        button_->setFocusPolicy(Qt::NoFocus);
        button_->setStyleSheet(
            QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
        button_->setIcon(QIcon(symbolPixmap(QStringLiteral("exclamationmark.circle.fill"),
                                            formstyle::systemColor(formstyle::SystemColor::orange),
                                            QSize(symbolSize, symbolSize), ratio)));
        button_->setIconSize(QSize(symbolSize, symbolSize));
        button_->setFixedSize(symbolSize, symbolSize);
        connect(button_, &QToolButton::clicked, this, &OnboardingItemStatusIcon::togglePopover);
        layout()->addWidget(button_);
    }
}

void OnboardingItemStatusIcon::togglePopover() {
    if (isPopoverPresented()) {
        popover_->close();
        return;
    }
    // A missing builder leaves the popover without content; only the warning button can reach
    // this, so complete never calls it.
    QWidget* content = content_ ? content_() : nullptr;
    popover_ = new Popover(content, button_);
    connect(popover_, &Popover::dismissed, this, [this] { emit popoverPresentedChanged(false); });
    // The popover explains the step: it leaves the step's row, the icon's parent, readable.
    popover_->present(Popover::Edge::leading, parentWidget());
    emit popoverPresentedChanged(true);
}

} // namespace pinlet
