#pragma once

#include "Extraction/OTPParserProtocol.h"
#include "Messages/Message.h"
#include "Messages/MessagesDatabase.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pinlet {

// The message monitor. Once listening, it reads the Messages database once a second on a
// background thread, hands each new plausible incoming message to the parser exactly once, and
// publishes every code found as a (Message, ParsedOTP) pair in `messages`: oldest first, only
// ever appended to, one change per sync that finds codes. Lives on the main thread.
class MessageManager : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds checkTimeInterval{1000};

    // Takes its parser from OTPParserFactory::createParser(), as the "useAIForParsing" setting
    // says now.
    explicit MessageManager(QObject* parent = nullptr);
    // Uses the given parser instead (development tools and tests), and polls every
    // `checkInterval`: the application always polls once a second, tests poll faster.
    explicit MessageManager(std::unique_ptr<OTPParserProtocol> parser,
                            std::chrono::milliseconds checkInterval = checkTimeInterval,
                            QObject* parent = nullptr);
    // Ends a sync in flight before it returns, and with it the sync thread: the row or the parse
    // under way is the last (a remote parse stops waiting for the service at once), and nothing of
    // that sync is delivered.
    ~MessageManager() override;

    const std::vector<MessagePair>& messages() const { return messages_; }

    // Calls `receiver` with the current list at once, then with the whole new list at every
    // change, on the main thread, for as long as `context` lives.
    QMetaObject::Connection subscribe(QObject* context,
                                      std::function<void(const std::vector<MessagePair>&)> receiver);

    // Syncs at once; the first call also starts polling once every check interval, later calls
    // keep it. The poll runs on the sync thread: a tick that finds nothing new, which is almost
    // every tick, is never seen on the main thread.
    void startListening();
    // Starts one background sync of the last 24 hours, unless one started by this call is still
    // running; it ends at once, reading nothing, when a tick's sync is still parsing. Its end is
    // always announced (syncFinished).
    void syncMessages();
    // Puts the pair's code on the clipboard as its only content, plain text, through `write`: the
    // caller's way to the clipboard, which differs for a copy the user's click in Pinlet triggered
    // and one that came from elsewhere (see Platform/Clipboard.h).
    void copyCodeToClipboard(const MessagePair& pair,
                             const std::function<void(const QString& code)>& write) const;

    bool isListening() const;
    // A sync started by syncMessages() has not ended yet.
    bool syncInProgress() const;

    // Whether the pair at `index` of messages() was found by a sync after the first completed one
    // of this run. The first completed sync finds the codes that were already waiting at launch:
    // observers record those without announcing them, and announce every code found later, also
    // when that first sync found none. A sync completes when it has read the database; one whose
    // read failed does not count. False for every index until the first sync has completed.
    bool isFoundAfterFirstSync(std::size_t index) const;

    // The reader's operations, as a sync runs them (see MessagesDatabase).
    static std::vector<Message> loadMessagesAfterDate(MessagesDatabase::TimePoint date) {
        return MessagesDatabase::loadMessagesAfterDate(date);
    }
    template <typename Operation> static auto performDatabaseOperation(Operation&& operation) {
        return MessagesDatabase::performDatabaseOperation(std::forward<Operation>(operation));
    }

    // Keeps the messages that may hold a code: a text of more than 4 user-perceived characters
    // with none of the currency signs "$", "€", "₹" and "¥" in it. Order is kept.
    static std::vector<Message> filterPlausibleMessages(std::vector<Message> messages);

signals:
    void messagesChanged(const std::vector<MessagePair>& messages);
    // A background sync has handed its end over: one that syncMessages() started (completed or
    // failed), one that found codes, or the first one of the run that completed. The poll's other
    // ticks end on the sync thread.
    void syncFinished();

private:
    void finishSync(std::vector<MessagePair> found, bool completed, bool startedByCall);

    std::vector<MessagePair> messages_;
    // How many pairs at the front of messages_ the first completed sync found; absent until then.
    std::optional<std::size_t> firstSyncPairCount_;
    // The sync thread and what it works with: the parser, the processed GUIDs, the poll.
    struct Private;
    std::unique_ptr<Private> d;
    bool syncInProgress_ = false;
};

} // namespace pinlet
