#pragma once

#include "Foundation/Settings.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace pinlet {

class AppStateManager;
class BrowserManager;
class MessageManager;
class NotificationManager;
class StatusItem;

// Creates every long-lived object at launch, wires them together and owns them until the process
// ends: the message monitor, the permission and onboarding state, the notification poster and the
// browser-extension bridge, then, once launching has finished, the tray item with its panel, the
// permission monitor that starts monitoring (or the onboarding) and the login item.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // Runs once, when the event loop is about to start.
    void applicationDidFinishLaunching();
    // Closing the last window never quits: the application goes back to the tray.
    bool applicationShouldTerminateAfterLastWindowClosed();

    // What the panel's "Settings..." row calls to open the settings window.
    void setSettingsOpener(std::function<void()> opener) { settingsOpener_ = std::move(opener); }

    MessageManager* messageManager() const { return messageManager_.get(); }
    AppStateManager* appStateManager() const { return appStateManager_.get(); }
    NotificationManager* notificationManager() const { return notificationManager_.get(); }
    BrowserManager* browserManager() const { return browserManager_.get(); }
    StatusItem* menuBarExtra() const { return menuBarExtra_.get(); }

private:
    void permissionsChanged(bool hasAllRequiredPermissions);

    // Held so that their defaults are registered before anything reads them; never read here.
    const BoolSetting& settingShowNotifications_;
    const BoolSetting& settingsEnableBrowserIntegration_;
    std::unique_ptr<MessageManager> messageManager_;
    std::unique_ptr<AppStateManager> appStateManager_;
    std::unique_ptr<NotificationManager> notificationManager_;
    std::unique_ptr<BrowserManager> browserManager_;
    std::unique_ptr<StatusItem> menuBarExtra_;
    std::optional<bool> lastPermissionValue_;
    std::function<void()> settingsOpener_;
};

} // namespace pinlet
