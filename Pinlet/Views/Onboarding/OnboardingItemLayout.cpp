#include "Views/Onboarding/OnboardingItemLayout.h"
#include "Platform/SymbolImages.h"

#include "Views/Common/FormStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace pinlet {

namespace {

// The info symbol sits at the size of the title's text.
constexpr int infoSymbolSize = 14;

} // namespace

OnboardingItemLayout::OnboardingItemLayout(const QString& title, QWidget* actionView,
                                           const QString& description, ViewBuilder infoPopoverContent,
                                           bool showInfoIcon, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content), infoPopoverContent_(std::move(infoPopoverContent)) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(12);
    if (content_) {
        content_->setParent(this);
        row_->addWidget(content_, 0, Qt::AlignVCenter);
    }

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleLine->setSpacing(6);
    title_ = formstyle::makeLabel(title, formstyle::TextStyle::body, this);
    QFont titleFont = title_->font();
    titleFont.setWeight(QFont::Medium);
    title_->setFont(titleFont);
    // A narrow window wraps a long title rather than cutting it off. Without the info button the
    // title takes the spacer's place, which looks the same since the text is left-aligned.
    title_->setWordWrap(true);
    titleLine->addWidget(title_, showInfoIcon ? 0 : 1);
    if (showInfoIcon) {
        infoButton_ = new QToolButton(this);
        infoButton_->setObjectName(QStringLiteral("infoButton"));
        infoButton_->setAutoRaise(true);
        infoButton_->setCursor(Qt::PointingHandCursor);
        infoButton_->setFocusPolicy(Qt::NoFocus);
        infoButton_->setStyleSheet(
            QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
        infoButton_->setIcon(
            QIcon(symbolPixmap(QStringLiteral("info.circle"), formstyle::secondaryTextColor(this),
                               QSize(infoSymbolSize, infoSymbolSize), devicePixelRatioF())));
        infoButton_->setIconSize(QSize(infoSymbolSize, infoSymbolSize));
        infoButton_->setFixedSize(infoSymbolSize, infoSymbolSize);
        connect(infoButton_, &QToolButton::clicked, this, &OnboardingItemLayout::toggleInstructionsPopover);
        titleLine->addWidget(infoButton_);
    }
    if (infoButton_)
        titleLine->addStretch(1);
    texts->addLayout(titleLine);
    description_ = formstyle::makeLabel(description, formstyle::TextStyle::subheadline, this);
    description_->setWordWrap(true);
    formstyle::applySecondaryColor(description_);
    texts->addWidget(description_);
    // The text block takes the free width, which pushes the action to the trailing edge just
    // as a spacer would, and lets a long description wrap instead of widening the row.
    row_->addLayout(texts, 1);

    setActionView(actionView);
}

void OnboardingItemLayout::setActionView(QWidget* actionView) {
    if (actionView == actionView_)
        return;
    delete actionView_;
    actionView_ = actionView;
    if (actionView_) {
        actionView_->setParent(this);
        row_->addWidget(actionView_, 0, Qt::AlignVCenter);
        actionView_->show();
    }
}

QString OnboardingItemLayout::title() const {
    return title_->text();
}

QString OnboardingItemLayout::description() const {
    return description_->text();
}

void OnboardingItemLayout::toggleInstructionsPopover() {
    if (isInstructionsPopoverPresented()) {
        popover_->close();
        return;
    }
    popover_ = new Popover(infoPopoverContent_ ? infoPopoverContent_() : nullptr, infoButton_);
    connect(popover_, &Popover::dismissed, this, [this] { emit instructionsPopoverPresentedChanged(false); });
    popover_->present(Popover::Edge::bottom);
    emit instructionsPopoverPresentedChanged(true);
}

} // namespace pinlet
