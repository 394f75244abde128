/*
 * Turns the monitor's published lists into desktop notifications, and notification activations
 * back into clipboard copies. The constructor makes this manager the notification centre's
 * delegate and subscribes to MessageManager. Each list goes through messageChanged, which judges
 * newness against latestMessage_ and calls showNotification. On activation, didReceive reads the
 * GUID stored in the notification's userInfo and looks it up in the monitor's current list. The
 * destructor disconnects the subscription and clears the delegate only if it still points here.
 */
#include "Services/NotificationManager.h"

#include "Foundation/Logger.h"
#include "Foundation/Settings.h"
#include "Messages/MessageManager.h"
#include "Platform/Clipboard.h"

#include <QPointer>

namespace pinlet {

NotificationManager::NotificationManager(MessageManager* messageManager, QObject* parent)
    : NotificationManager(messageManager, triggerInterval, parent) {}

NotificationManager::NotificationManager(MessageManager* messageManager, std::chrono::milliseconds trigger,
                                         QObject* parent)
    : QObject(parent), messageManager_(messageManager), trigger_(trigger) {
    NotificationCenter::current().setDelegate(this);
    // The QPointer turns the callback into a no-op once this object is gone.
    QPointer<NotificationManager> self(this);
    subscription_ = messageManager_->subscribe(this, [self](const std::vector<MessagePair>& messages) {
        if (self)
            self->messageChanged(messages);
    });
}

NotificationManager::~NotificationManager() {
    QObject::disconnect(subscription_);
    // Another object may have taken the delegate slot since; that one is left in place.
    if (NotificationCenter::current().delegate() == this)
        NotificationCenter::current().setDelegate(nullptr);
}

void NotificationManager::messageChanged(const std::vector<MessagePair>& messages) {
    appLogger().info("notificationManager.messageChanged");
    // An empty list forgets the last pair, so the next non-empty list is judged by
    // isFoundAfterFirstSync.
    if (messages.empty()) {
        latestMessage_.reset();
        return;
    }
    const MessagePair& last = messages.back();
    // Only the codes of the monitor's first completed sync were waiting before launch. A code
    // found later is new even when no pair was seen before it (that sync found none).
    const bool isNew = latestMessage_ ? *latestMessage_ != last
                                      : messageManager_->isFoundAfterFirstSync(messages.size() - 1);
    // Example: if the last list ended in pair A and this one ends in B, B is posted, and a repeat
    // of the list ending in B posts nothing. The pair is recorded even when notifications are off.
    if (isNew && settings::showNotifications.value())
        showNotification(last);
    latestMessage_ = last;
}

void NotificationManager::showNotification(const MessagePair& pair) {
    appLogger().info("notificationManager.showNotification.messageID: %s", {pair.first.guid});

    NotificationRequest request;
    request.identifier = QString::fromStdString(makeUUID());
    request.content.title = QStringLiteral("New authentication code received");
    request.content.body = QString::fromStdString(pair.second.code);
    request.content.playsDefaultSound = true;
    // The GUID rather than the code is stored, so didReceive can find the pair again in the
    // monitor's list.
    request.content.userInfo.insert(QStringLiteral("messageID"), QString::fromStdString(pair.first.guid));
    // Defaults to triggerInterval, which posts the notification one second after it is added.
    request.trigger = trigger_;

    // A failure is only logged. The pair is already recorded as seen, so it is not retried.
    NotificationCenter::current().add(request, [](const std::optional<QString>& error) {
        if (error)
            appLogger().error("NotificationManager.showNotification.error: %s", {error->toStdString()});
    });
}

void NotificationManager::didReceive(const NotificationResponse& response,
                                     std::function<void()> completionHandler) {
    const QVariant messageID = response.request.content.userInfo.value(QStringLiteral("messageID"));
    // A missing or non-string messageID skips the lookup, but the completion handler below still
    // runs.
    if (messageID.typeId() == QMetaType::QString) {
        const std::string guid = messageID.toString().toStdString();
        // A linear search: only the first pair with a matching GUID is copied, and a pair no
        // longer in the list is silently ignored.
        for (const MessagePair& pair : messageManager_->messages()) {
            if (pair.first.guid != guid)
                continue;
            appLogger().info("notificationManager.userNotificationCenter.didReceive.messageID: %s", {guid});
            // The activation comes from the desktop's notification centre, not from an input in
            // one of our windows, which a Wayland compositor asks of a new selection.
            messageManager_->copyCodeToClipboard(
                pair, [](const QString& code) { Clipboard::shared().setTextWithoutUserInput(code); });
            break;
        }
    }
    // Reached on every path, whether or not a pair was found.
    completionHandler();
}

} // namespace pinlet
