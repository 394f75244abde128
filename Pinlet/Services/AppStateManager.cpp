#include "Services/AppStateManager.h"

#include "Foundation/Logger.h"
#include "Foundation/Settings.h"
#include "Messages/DatabaseLocation.h"
#include "Platform/AnalyticsClient.h"
#include "Platform/Application.h"
#include "Platform/DesktopLinks.h"
#include "Platform/DiskAccessProbe.h"
#include "Platform/NotificationCenter.h"
#include "pinlet/BuildConfig.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <utility>

namespace pinlet {

AppStateManager::AppStateManager(QObject* parent)
    : AppStateManager(permissionCheckInterval, notificationPermissionTimeout, parent) {}

AppStateManager::AppStateManager(std::chrono::milliseconds recheckInterval,
                                 std::chrono::milliseconds notificationTimeout, QObject* parent)
    : QObject(parent), recheckInterval_(recheckInterval), notificationTimeout_(notificationTimeout) {
    appLogger().info("appStateManager.init");
    // Pinlet starts at login, possibly before the desktop has started its notification service:
    // this first check waits for the service within the bound. Later checks take the bus's
    // answer as it is, so that a desktop without a service answers within a bus round trip; the
    // onboarding's re-check notices a service that appears later.
    updatePermissions(ServiceWait::untilTimeout);
}

AppStateManager::~AppStateManager() {
    delete onboardingWindow_.data();
}

void AppStateManager::setHasAllRequiredPermissions(bool value) {
    hasAllRequiredPermissions_ = value;
    emit hasAllRequiredPermissionsChanged(value);
    emit stateChanged();
}

void AppStateManager::setOnboardingRunning(bool value) {
    isOnboardingRunning_ = value;
    emit isOnboardingRunningChanged(value);
    emit stateChanged();
}

void AppStateManager::setDiskAccessState(const DiskAccessState& state) {
    diskAccessState_ = state;
    emit diskAccessStateChanged(state);
    emit stateChanged();
}

void AppStateManager::setNotificationState(bool value) {
    notificationState_ = value;
    emit notificationStateChanged(value);
    emit stateChanged();
}

void AppStateManager::updatePermissionsStatus() {
    updatePermissions(ServiceWait::none);
}

void AppStateManager::updatePermissions(ServiceWait wait) {
    appLogger().info("appStateManager.updatePermissionsStatus");
    const DiskAccessState diskState = checkDiskAccess();
    appLogger().info("appStateManager.hasNotificationPermissions");
    askForNotificationService(wait, [this, diskState](bool notificationsAllowed) {
        permissionsKnown_ = true;
        setDiskAccessState(diskState);
        setNotificationState(notificationsAllowed);
        setHasAllRequiredPermissions(diskAccessState_.kind() == DiskAccessState::Kind::hasDiskAccess &&
                                     notificationState_);
    });
}

bool AppStateManager::hasRequiredPermissions() {
    appLogger().info("appStateManager.hasRequiredPermissions");
    if (diskAccessState_.kind() != DiskAccessState::Kind::hasDiskAccess)
        return false;
    return hasNotificationPermissions();
}

bool AppStateManager::hasNotificationPermissions() {
    appLogger().info("appStateManager.hasNotificationPermissions");
    askForNotificationService(ServiceWait::none, [](bool) {});
    return notificationAnswer_;
}

void AppStateManager::askForNotificationService(ServiceWait wait, std::function<void(bool)> answered) {
    NotificationCenter::current().getAuthorizationStatus(
        notificationTimeout_, wait, this,
        [this, answered = std::move(answered)](NotificationAuthorizationStatus status) {
            const bool answer = status == NotificationAuthorizationStatus::authorized;
            if (std::exchange(notificationAnswer_, answer) != answer)
                emit notificationAnswerChanged(answer);
            answered(answer);
        });
}

DiskAccessState AppStateManager::checkDiskAccess() {
    appLogger().info("appStateManager.checkDiskAccess");
    if (QFileInfo::exists(QString::fromStdString(messagesDatabasePath()))) {
        appLogger().info("appStateManager.checkDiskAccess.success");
        return DiskAccessState::hasDiskAccess();
    }
    appLogger().error("appStateManager.checkDiskAccess.error: Database not found");
    return DiskAccessState::databaseNotFound();
}

void AppStateManager::markOnboardingAsCompleted() {
    appLogger().info("appStateManager.markOnboardingAsCompleted");
    closeOnboardingWindow();
    updateDockIconVisibility(false);
    AnalyticsClient::capture(QStringLiteral("onboarding_completed"));
}

void AppStateManager::startOnboarding() {
    appLogger().info("appStateManager.startOnboarding");
    setOnboardingRunning(true);
    updateDockIconVisibility(true);
    startPermissionCheck();
    if (!onboardingWindow_)
        onboardingWindow_ = createOnboardingWindow();
    // Bringing the onboarding window up (also when the user minimized it or left it on another
    // desktop) is what makes Pinlet the active application here; asking the application to
    // activate itself would hand the focus to its newest window instead, which is another one
    // when the onboarding is shown again.
    Application::orderFront(onboardingWindow_);
}

QWidget* AppStateManager::createOnboardingWindow() {
    auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                            Qt::WindowCloseButtonHint);
    window->setFixedSize(onboardingWindowWidth, onboardingWindowHeight);
    // Closing only hides it: the manager keeps the window until the onboarding is completed. It
    // still counts as a window of its own, so that closing it last sends the application back to
    // the tray; the application never quits on its last window closing.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(),
                                                screen->availableGeometry()));
    }
    window->setWindowTitle(QStringLiteral("Welcome to Pinlet"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* content = contentFactory_ ? contentFactory_(this) : nullptr;
    layout->addWidget(content ? content : new QWidget(window));
    return window;
}

void AppStateManager::closeOnboardingWindow() {
    appLogger().info("appStateManager.closeOnboardingWindow");
    if (QWidget* window = onboardingWindow_.data()) {
        window->close();
        // The call usually comes from a button inside this very window.
        window->deleteLater();
    }
    onboardingWindow_ = nullptr;
    setOnboardingRunning(false);
    stopPermissionCheck();
}

void AppStateManager::requestNotificationPermission() {
    appLogger().info("appStateManager.requestNotificationPermission");
    QPointer<AppStateManager> self(this);
    NotificationCenter::current().requestAuthorization([self](bool, const std::optional<QString>& error) {
        if (!self)
            return;
        if (error)
            appLogger().error("appStateManager.requestNotificationPermission.error: %s",
                              {error->toStdString()});
        self->updatePermissionsStatus();
    });
}

void AppStateManager::updateDockIconVisibility(bool visible) {
    appLogger().info("appStateManager.updateDockIconVisibility: %{bool}d", {visible});
    Application::setActivationPolicy(visible ? ActivationPolicy::regular : ActivationPolicy::accessory);
}

void AppStateManager::installBrowserExtension() {
    appLogger().info("appStateManager.installBrowserExtension");
    const QUrl url(QString::fromUtf8(build::extensionStoreURL), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        appLogger().error(
            "appStateManager.installBrowserExtension.error: Failed to open URL for Chrome Web Store");
        return;
    }
    DesktopLinks::openURL(url);
}

void AppStateManager::requestFullDiskAccess() {
    const QString databasePath = QString::fromStdString(messagesDatabasePath());
    appLogger().info("appStateManager.requestFullDiskAccess: %{bool}d",
                     {DiskAccessProbe::fullDiskAccessGranted(databasePath)});
    // The button gives no other sign: when nothing opens the folder, the log says so, also when
    // the opener gives up after it started.
    const auto failed = [databasePath] {
        appLogger().error("appStateManager.requestFullDiskAccess.error: Failed to open the folder for %s",
                          {databasePath.toStdString()});
    };
    if (!DesktopLinks::openFullDiskAccessSettings(databasePath, failed))
        failed();
}

void AppStateManager::resetStateAndQuit() {
    appLogger().info("appStateManager.resetStateAndQuit");
    settings::removeAll();
    Application::terminate();
}

void AppStateManager::setOnboardingContentFactory(ContentFactory factory) {
    contentFactory_ = std::move(factory);
}

void AppStateManager::startPermissionCheck() {
    appLogger().info("appStateManager.startPermissionCheck");
    if (permissionCheckTimer_)
        return;
    permissionCheckTimer_ = new QTimer(this);
    permissionCheckTimer_->setTimerType(Qt::PreciseTimer);
    permissionCheckTimer_->setInterval(recheckInterval_);
    connect(permissionCheckTimer_, &QTimer::timeout, this, &AppStateManager::checkPermissions);
    permissionCheckTimer_->start();
}

void AppStateManager::stopPermissionCheck() {
    appLogger().info("appStateManager.stopPermissionCheck");
    if (permissionCheckTimer_) {
        permissionCheckTimer_->stop();
        permissionCheckTimer_->deleteLater();
    }
    permissionCheckTimer_ = nullptr;
}

void AppStateManager::checkPermissions() {
    appLogger().info("appStateManager.checkPermissions");
    updatePermissionsStatus();
}

} // namespace pinlet
