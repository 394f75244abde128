#include "Views/Panel/AppMenu.h"

#include "Messages/MessageManager.h"
#include "Platform/Application.h"
#include "Services/AppStateManager.h"
#include "Services/BrowserManager.h"
#include "Views/Panel/CodesView.h"
#include "Views/Panel/MenuHeader.h"
#include "Views/Panel/MenuItemButtonStyle.h"
#include "Views/Panel/PanelStyle.h"
#include "Views/Panel/StatusView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace pinlet {

namespace {

constexpr int dividerInset = 9;

} // namespace

AppMenu::AppMenu(MessageManager* messageManager, AppStateManager* appStateManager,
                 BrowserManager* browserManager, QWidget* parent)
    : QWidget(parent),
      messageManager_(messageManager),
      appStateManager_(appStateManager),
      browserManager_(browserManager),
      header_(new MenuHeader(browserManager, appStateManager)),
      onboardingRow_(new MenuItemButtonStyle(QStringLiteral("Start onboarding"))),
      codesView_(new CodesView(messageManager, browserManager)),
      settingsRow_(new MenuItemButtonStyle(QStringLiteral("Settings..."))),
      quitRow_(new MenuItemButtonStyle(QStringLiteral("Quit"))) {
    setFixedWidth(fixedWidth);

    auto* divider = new QWidget;
    auto* dividerLayout = new QHBoxLayout(divider);
    dividerLayout->setContentsMargins(dividerInset, 0, dividerInset, 0);
    dividerLine_ = new QWidget;
    dividerLine_->setFixedHeight(1);
    dividerLayout->addWidget(dividerLine_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(spacing);
    layout->addWidget(header_);
    layout->addWidget(onboardingRow_);
    layout->addWidget(codesView_);
    layout->addWidget(divider);
    layout->addWidget(settingsRow_);
    layout->addWidget(quitRow_);

    settingsRow_->setMenuShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    quitRow_->setMenuShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    connect(onboardingRow_, &QAbstractButton::clicked, this, &AppMenu::startOnboarding);
    connect(settingsRow_, &QAbstractButton::clicked, this, &AppMenu::openSettings);
    connect(quitRow_, &QAbstractButton::clicked, this, [] { Application::terminate(); });

    connect(messageManager_, &MessageManager::messagesChanged, this, &AppMenu::scheduleRefresh);
    connect(appStateManager_, &AppStateManager::stateChanged, this, &AppMenu::scheduleRefresh);
    connect(appStateManager_, &AppStateManager::notificationAnswerChanged, this, &AppMenu::scheduleRefresh);
    connect(browserManager_, &BrowserManager::connectedWebSocketsChanged, this, &AppMenu::scheduleRefresh);
    connect(browserManager_, &BrowserManager::latestMessageChanged, this, &AppMenu::scheduleRefresh);

    // Until first computed, show the codes state; the first show decides.
    onboardingRow_->hide();
}

void AppMenu::setSettingsOpener(std::function<void()> opener) {
    settingsOpener_ = std::move(opener);
}

void AppMenu::refresh() {
    stale_ = false;
    const bool permitted = appStateManager_->hasRequiredPermissions();
    onboardingRow_->setVisible(!permitted);
    codesView_->setVisible(permitted);
    header_->statusView()->refresh();
    codesView_->refresh();
    // Resize the hosting window now rather than on the next turn of the event loop: on a show,
    // this runs before the window is mapped, so it appears at its final size and place.
    if (QLayout* outer = window()->layout())
        outer->activate();
    emit refreshed(permitted);
}

void AppMenu::paintEvent(QPaintEvent*) {
    // The divider is drawn here so that it takes its colour from the current palette.
    const QRect line(dividerLine_->mapTo(this, QPoint(0, 0)), dividerLine_->size());
    QPainter(this).fillRect(line, panelstyle::separator(palette()));
}

void AppMenu::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stale_)
        refresh();
}

void AppMenu::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The permission answer may change without any signal while the panel is closed.
    stale_ = true;
}

void AppMenu::scheduleRefresh() {
    // Every computation asks the session bus again, so nothing is computed for a closed panel;
    // it is computed on the next show instead.
    stale_ = true;
    if (!isVisible() || refreshQueued_)
        return;
    refreshQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshQueued_ = false;
            if (isVisible())
                refresh();
        },
        Qt::QueuedConnection);
}

void AppMenu::closePanel() {
    // The window a row brings up is what the user asked for, wherever it was: the panel goes at
    // once, not only once that window has the focus, which a window manager may deny it.
    if (window() != this)
        window()->close();
}

void AppMenu::startOnboarding() {
    closePanel();
    appStateManager_->startOnboarding();
}

void AppMenu::openSettings() {
    closePanel();
    // The opener brings the settings window up with the focus, which is what activating the
    // application before and after amounts to. Activating the application as well would ask
    // for the focus for its newest window, which is not the settings window when that was
    // opened before, and which a compositor that refuses the request marks as urgent.
    if (settingsOpener_)
        settingsOpener_();
    else
        Application::activate();
}

} // namespace pinlet
