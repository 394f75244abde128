#include "Messages/MessageManager.h"

#include "Extraction/OTPParserFactory.h"
#include "Extraction/UnicodeText.h"
#include "Foundation/Logger.h"
#include "Foundation/Settings.h"
#include "Messages/GuidSet.h"
#include "Messages/SyncThread.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <string_view>

namespace pinlet {

// The way a sync's end, on the sync thread, reaches the manager's private side.
struct SyncEnd {
    static void finish(MessageManager& manager, std::vector<MessagePair> found, bool completed,
                       bool startedByCall) {
        manager.finishSync(std::move(found), completed, startedByCall);
    }
};

namespace {

using namespace std::chrono_literals;

// What a background sync needs, kept alive by the task that runs it: a manager deleted while a
// sync runs (a slow remote parse, say) leaves the task with a valid parser and set, and the task's
// result is simply not delivered.
struct SyncState {
    explicit SyncState(std::unique_ptr<OTPParserProtocol> otpParser, MessageManager* manager)
        : parser(std::move(otpParser)), owner(manager) {}

    const std::unique_ptr<OTPParserProtocol> parser;
    // Touched only by the one running sync; syncs never overlap.
    GuidSet processedGuids;
    // Whether a completed sync has been handed to the manager; touched only by the running sync.
    bool completedSyncDelivered = false;

    bool ownerIsGone() {
        const std::lock_guard lock(ownerMutex);
        return owner == nullptr;
    }

    std::mutex ownerMutex;
    MessageManager* owner; // null once the manager is gone
};

bool isPlausibleText(std::string_view text) {
    static constexpr std::array<std::string_view, 4> currencySigns = {"$", "\u20AC", "\u20B9", "\u00A5"};
    // Four bytes or fewer can never make five characters: no need to segment them.
    if (text.size() <= 4)
        return false;
    if (std::ranges::any_of(currencySigns, [text](std::string_view sign) {
            return text.find(sign) != std::string_view::npos;
        }))
        return false;
    return unicode::characterCount(text) > 4;
}

// The new pairs of one sync, oldest first. The filters are pure and independent of each other, so
// they run on the rows as they are read, cheapest first: a row that any of them drops is never
// copied out of the database nor given an id, and a text is only segmented when it is new.
std::vector<MessagePair> findPossibleOTPMessagesAfterDate(SyncState& state,
                                                          MessagesDatabase::TimePoint date) {
    GuidSet::Walk walk;
    auto loaded =
        MessagesDatabase::loadMessagesAfterDate(date, [&state, &walk](const MessagesDatabase::RowView& row) {
            return !row.fromMe() && !state.processedGuids.contains(row.guid(), walk) &&
                   isPlausibleText(row.text());
        });

    std::vector<Message> candidates;
    for (auto& message : loaded) {
        // Recorded before any parse: a message the parser finds nothing in, or fails on, is never
        // offered to it again in this run. Recording it here also drops a second row with the
        // same GUID in this read (only a damaged database has one): the first row is kept.
        if (state.processedGuids.insert(message.guid))
            candidates.push_back(std::move(message));
    }
    if (candidates.empty())
        return {};

    std::vector<MessagePair> found;
    for (auto& message : candidates) {
        // Nobody will receive the result any more. With the remote parser each message costs a
        // web request of up to a minute, and the application waits for the sync thread when it
        // quits.
        if (state.ownerIsGone())
            break;
        try {
            if (auto parsed = state.parser->parseMessage(message.text))
                found.emplace_back(std::move(message), std::move(*parsed));
        } catch (...) {
            // The parser has logged its own failure; the message simply yields no pair.
        }
    }
    return found;
}

// Hands `work` to the manager on its thread, unless the manager has been destroyed. The lock
// keeps the manager from being destroyed between the check and the posting; an event posted to
// it is discarded by ~QObject if it goes before the event is delivered.
template <typename Work> void deliverToOwner(const std::shared_ptr<SyncState>& state, Work work) {
    const std::lock_guard lock(state->ownerMutex);
    if (MessageManager* owner = state->owner)
        QMetaObject::invokeMethod(
            owner, [owner, work] { work(owner); }, Qt::QueuedConnection);
}

// One sync of the last 24 hours before `windowStart`'s now, on the sync thread. Its end is handed
// to the manager when the manager has something to learn from it: a sync that syncMessages()
// started (the caller waits for its end), codes found, or the run's first completed sync (which
// tells the codes waiting at launch from later ones). Any other tick ends here, and an idle second
// never wakes the main thread.
void runSync(const std::shared_ptr<SyncState>& state, MessagesDatabase::TimePoint windowStart,
             bool startedByCall) {
    std::vector<MessagePair> found;
    bool completed = false;
    try {
        found = findPossibleOTPMessagesAfterDate(*state, windowStart);
        completed = true;
    } catch (const std::exception& error) {
        appLogger().error("messageManager.syncMessages.error: %@", {LogArg::error(error.what())});
    } catch (...) {
        // Nothing but MessageManagerError is expected here; whatever it was, the monitor must be
        // free to sync again at the next tick.
        appLogger().error("messageManager.syncMessages.error: %@", {LogArg::error("unknown error")});
    }
    const bool firstCompleted = completed && !state->completedSyncDelivered;
    if (!startedByCall && found.empty() && !firstCompleted)
        return;
    if (completed)
        state->completedSyncDelivered = true;
    auto shared = std::make_shared<std::vector<MessagePair>>(std::move(found));
    deliverToOwner(state, [shared, completed, startedByCall](MessageManager* manager) {
        SyncEnd::finish(*manager, std::move(*shared), completed, startedByCall);
    });
}

MessagesDatabase::TimePoint windowStartNow() {
    return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()) - 24h;
}

} // namespace

struct MessageManager::Private {
    std::shared_ptr<SyncState> state;
    std::chrono::milliseconds checkInterval;
    std::optional<SyncThread::TickerId> ticker;
};

MessageManager::MessageManager(QObject* parent)
    : MessageManager(OTPParserFactory::createParser(settings::useAIForParsing.value()), checkTimeInterval,
                     parent) {}

MessageManager::MessageManager(std::unique_ptr<OTPParserProtocol> parser,
                               std::chrono::milliseconds checkInterval, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>()) {
    d->state = std::make_shared<SyncState>(std::move(parser), this);
    d->checkInterval = checkInterval;
}

MessageManager::~MessageManager() {
    if (d->ticker)
        SyncThread::shared().stopTicking(*d->ticker);
    {
        const std::lock_guard lock(d->state->ownerMutex);
        d->state->owner = nullptr;
    }
    // A remote parse waits up to a minute for its answer, which nobody would receive now; and the
    // application waits for the sync thread when it quits.
    d->state->parser->cancelAll();
}

QMetaObject::Connection
MessageManager::subscribe(QObject* context, std::function<void(const std::vector<MessagePair>&)> receiver) {
    receiver(messages_);
    return connect(this, &MessageManager::messagesChanged, context, std::move(receiver));
}

void MessageManager::startListening() {
    appLogger().info("messageManager.startListening");
    syncMessages();
    if (d->ticker)
        return;
    // The poll's clock runs on the sync thread, which keeps whole periods as a precise timer does.
    d->ticker = SyncThread::shared().startTicking(d->checkInterval, [state = d->state] {
        appLogger().info("messageManager.syncMessages");
        runSync(state, windowStartNow(), false);
    });
}

void MessageManager::syncMessages() {
    appLogger().info("messageManager.syncMessages");
    const auto windowStart = windowStartNow();
    if (syncInProgress_)
        return;
    syncInProgress_ = true;
    SyncThread::shared().start([state = d->state, windowStart] { runSync(state, windowStart, true); });
}

void MessageManager::finishSync(std::vector<MessagePair> found, bool completed, bool startedByCall) {
    // Set before the change is announced, so that observers can tell the codes waiting at launch
    // from the ones that arrive afterwards.
    if (completed && !firstSyncPairCount_)
        firstSyncPairCount_ = messages_.size() + found.size();
    if (!found.empty()) {
        messages_.insert(messages_.end(), std::make_move_iterator(found.begin()),
                         std::make_move_iterator(found.end()));
        emit messagesChanged(messages_);
    }
    if (startedByCall)
        syncInProgress_ = false;
    emit syncFinished();
}

void MessageManager::copyCodeToClipboard(const MessagePair& pair,
                                         const std::function<void(const QString& code)>& write) const {
    if (write) {
        write(QString::fromStdString(pair.second.code));
        return;
    }
    // A process without a GUI application (the command-line probe) has no clipboard to write to.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QGuiApplication::clipboard()->setText(QString::fromStdString(pair.second.code));
}

bool MessageManager::isListening() const {
    return d->ticker.has_value();
}

bool MessageManager::isFoundAfterFirstSync(std::size_t index) const {
    return firstSyncPairCount_ && index >= *firstSyncPairCount_;
}

bool MessageManager::syncInProgress() const {
    return syncInProgress_;
}

std::vector<Message> MessageManager::filterPlausibleMessages(std::vector<Message> messages) {
    std::erase_if(messages, [](const Message& message) { return !isPlausibleText(message.text); });
    return messages;
}

} // namespace pinlet
