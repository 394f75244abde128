#include "Views/Onboarding/OnboardingTask.h"

#include "Services/AppStateManager.h"
#include "Views/Common/FormStyle.h"
#include "Views/Onboarding/OnboardingItemLayout.h"
#include "Views/Onboarding/OnboardingPopoverContent.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pinlet {

OnboardingTask::OnboardingTask(AppStateManager* appStateManager, const QString& title,
                               const QString& description, const QString& buttonText, QWidget* parent)
    : QWidget(parent),
      appStateManager_(appStateManager),
      title_(title),
      description_(description),
      buttonText_(buttonText) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    statusIcon_ = new OnboardingItemStatusIcon(OnboardingItemStatusIcon::Value::warning,
                                               [this] { return makePopoverContent(); });
    layout_ = new OnboardingItemLayout(
        title_, nullptr, description_, [] { return new QWidget; }, false, statusIcon_, this);
    outer->addWidget(layout_);
    if (appStateManager_) {
        connect(appStateManager_, &AppStateManager::stateChanged, this, &OnboardingTask::scheduleRefresh);
        connect(appStateManager_, &AppStateManager::notificationAnswerChanged, this,
                &OnboardingTask::scheduleRefresh);
    }
}

OnboardingTask::~OnboardingTask() = default;

void OnboardingTask::scheduleRefresh() {
    // One re-check assigns several properties in a row; they are drawn once, as one change, at
    // the next pass of the event loop. Every draw still evaluates the condition afresh.
    if (refreshPending_)
        return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshPending_ = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void OnboardingTask::refresh() {
    // One evaluation serves the symbol and the button, so the two can never disagree.
    const bool done = appStateManager_ && isDone();
    statusIcon_->setState(done ? OnboardingItemStatusIcon::Value::complete
                               : OnboardingItemStatusIcon::Value::warning);
    if (done) {
        button_ = nullptr;
        layout_->setActionView(nullptr);
    } else if (!button_) {
        button_ = new QPushButton(buttonText_);
        formstyle::makeProminent(button_);
        connect(button_, &QPushButton::clicked, this, [this] {
            if (appStateManager_)
                performAction();
        });
        layout_->setActionView(makeActionView(button_));
    }
    emit refreshed();
}

QWidget* OnboardingTask::makeActionView(QPushButton* button) {
    return button;
}

QWidget* OnboardingTask::makePopoverContent() const {
    auto* text = formstyle::makeLabel(description_, formstyle::TextStyle::body);
    text->setWordWrap(true);
    // Two lines at most, and always the space of two.
    text->setFixedHeight(2 * text->fontMetrics().lineSpacing());
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return new OnboardingPopoverContent(tr("Needs Setup"), text);
}

} // namespace pinlet
