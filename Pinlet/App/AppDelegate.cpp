/*
 * Sets up every long-lived service and starts the work that depends on permissions. The
 * constructor builds the managers; the notification and browser managers each get a pointer to the
 * message manager. Once launching has finished, applicationDidFinishLaunching sets up analytics,
 * the tray item with its panel and the login item. It also connects the permission signal to
 * permissionsChanged, which chooses between starting monitoring and showing the onboarding.
 */
#include "App/AppDelegate.h"

#include "Foundation/Logger.h"
#include "Messages/MessageManager.h"
#include "Platform/AnalyticsClient.h"
#include "Platform/Application.h"
#include "Platform/LoginItem.h"
#include "Platform/StatusItem.h"
#include "Services/AppStateManager.h"
#include "Services/BrowserManager.h"
#include "Services/NotificationManager.h"
#include "Views/Onboarding/OnboardingView.h"
#include "Views/Panel/AppMenu.h"

#include "pinlet/BuildConfig.h"

namespace pinlet {

// Fields initialise in declaration order, and messageManager_ is declared before
// notificationManager_ and browserManager_, so it already exists when they receive its raw
// pointer; reordering the fields would hand them null.
AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent),
      settingShowNotifications_(settings::showNotifications),
      settingsEnableBrowserIntegration_(settings::enableBrowserIntegration),
      messageManager_(std::make_unique<MessageManager>()),
      appStateManager_(std::make_unique<AppStateManager>()),
      notificationManager_(std::make_unique<NotificationManager>(messageManager_.get())),
      browserManager_(std::make_unique<BrowserManager>(messageManager_.get())) {
    // The state manager calls this factory whenever it needs onboarding content, and each call
    // builds a new OnboardingView bound to that manager.
    appStateManager_->setOnboardingContentFactory(
        [](AppStateManager* manager) -> QWidget* { return new OnboardingView(manager); });
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    AnalyticsClient::setup(QString::fromUtf8(build::analyticsHost), QString::fromUtf8(build::analyticsKey));
    AnalyticsClient::capture(QStringLiteral("pinlet.init"));

    menuBarExtra_ = std::make_unique<StatusItem>(QStringLiteral("Pinlet"), QStringLiteral("menu.icon"));
    auto* menu = new AppMenu(messageManager_.get(), appStateManager_.get(), browserManager_.get());
    // The panel calls through this lambda and reads settingsOpener_ only when clicked, so an
    // opener set after launch still works; with none set, the row does nothing.
    menu->setSettingsOpener([this] {
        if (settingsOpener_)
            settingsOpener_();
    });
    menuBarExtra_->setContent(menu);

    // The monitor sees the current value at once, then every change; repeated values are dropped.
    // While the launch check still waits for the notification service there is no value yet: the
    // first one is its answer, which decides between monitoring and the onboarding.
    connect(appStateManager_.get(), &AppStateManager::hasAllRequiredPermissionsChanged, this,
            &AppDelegate::permissionsChanged);
    if (appStateManager_->permissionsKnown())
        permissionsChanged(appStateManager_->hasAllRequiredPermissions());

    // Registers only once; later launches find the item already registered and leave it as it is.
    if (!LoginItem::isRegistered())
        LoginItem::setRegistered(true);
}

void AppDelegate::permissionsChanged(bool hasAllRequiredPermissions) {
    // lastPermissionValue_ starts empty, so the first value always passes. For example, false,
    // false, true starts onboarding once and then monitoring once.
    if (lastPermissionValue_ == hasAllRequiredPermissions)
        return;
    lastPermissionValue_ = hasAllRequiredPermissions;
    appLogger().info("appDelegate.applicationDidFinishLaunching: permission.monitor: %{bool}d",
                     {hasAllRequiredPermissions});
    if (hasAllRequiredPermissions) {
        messageManager_->startListening();
        browserManager_->startServer();
    } else {
        appStateManager_->startOnboarding();
    }
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() {
    // Demotes the app from a regular application to an accessory, and returning false keeps the
    // process running in the tray.
    Application::setActivationPolicy(ActivationPolicy::accessory);
    return false;
}

} // namespace pinlet
