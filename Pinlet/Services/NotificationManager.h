#pragma once

#include "Messages/Message.h"
#include "Platform/NotificationCenter.h"

#include <QObject>

#include <chrono>
#include <optional>
#include <vector>

namespace pinlet {

class MessageManager;

// Posts one desktop notification for each new code the message monitor publishes, and copies
// that code to the clipboard when the user activates the notification. The codes the monitor's
// first completed sync finds are only recorded, so codes already waiting at launch do not notify.
// Lives on the main thread; becomes the notification centre's delegate for as long as it exists.
class NotificationManager : public QObject, public NotificationCenterDelegate {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds triggerInterval{1000};

    // Subscribes to the monitor's list at once (and is called with the current list then).
    explicit NotificationManager(MessageManager* messageManager, QObject* parent = nullptr);
    // The same, with each notification posted `trigger` after it is added instead of a second
    // (tests).
    NotificationManager(MessageManager* messageManager, std::chrono::milliseconds trigger,
                        QObject* parent = nullptr);
    ~NotificationManager() override;

    // Posts the newest pair when "showNotifications" is on and the pair is new: different from the
    // one last seen or, with none seen, found after the monitor's first completed sync. Records
    // the newest pair either way.
    void messageChanged(const std::vector<MessagePair>& messages);
    void showNotification(const MessagePair& pair);

    // The user activated one of our notifications: copies the code of the pair whose GUID the
    // notification carries, if that pair is still in the monitor's list.
    void didReceive(const NotificationResponse& response, std::function<void()> completionHandler) override;

    const std::optional<MessagePair>& latestMessage() const { return latestMessage_; }

private:
    MessageManager* messageManager_;
    const std::chrono::milliseconds trigger_;
    std::optional<MessagePair> latestMessage_;
    QMetaObject::Connection subscription_;
};

} // namespace pinlet
