#include "Messages/MessageManager.h"

#include "Extraction/OTPParserFactory.h"
#include "Extraction/UnicodeText.h"
#include "Foundation/Logger.h"
#include "Foundation/Settings.h"
#include "Messages/SyncThread.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>

namespace pinlet {

namespace {

using namespace std::chrono_literals;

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

// Hashes a GUID held as a string and one seen in place in a row alike, so that a lookup copies
// nothing.
struct GuidHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view guid) const { return std::hash<std::string_view>()(guid); }
};

MessagesDatabase::TimePoint windowStartNow() {
    return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()) - 24h;
}

} // namespace

// The monitor's side that its threads work with. The manager joins them before any of this goes,
// so a sync never outlives what it uses.
//
// A sync reads on the sync thread, which also keeps the poll's clock, and parses what it found on a
// thread of its own: a parse may take long (a remote one up to a minute), and the ticks that come
// meanwhile must still be heard, each logging its line and doing nothing more.
struct MessageManager::Private {
    Private(MessageManager& manager, std::unique_ptr<OTPParserProtocol> otpParser,
            std::chrono::milliseconds interval)
        : owner(manager), parser(std::move(otpParser)), checkInterval(interval) {}

    // One sync of the 24 hours before `windowStart`, started on the sync thread; it ends there,
    // or on the parse thread when it found messages to parse. Its end is handed to the manager
    // when the manager has something to learn from it: a sync that syncMessages() started (the
    // caller waits for its end), codes found, or the run's first completed sync (which tells the
    // codes waiting at launch from later ones). Any other tick ends here, and an idle second never
    // wakes the main thread.
    void runSync(MessagesDatabase::TimePoint windowStart, bool startedByCall);
    // The messages of the window that are new and may hold a code, oldest first, recorded as
    // processed.
    std::vector<Message> findCandidatesAfterDate(MessagesDatabase::TimePoint date);
    // The pairs the parser finds in `candidates`, in their order.
    std::vector<MessagePair> parse(std::vector<Message>& candidates);
    void deliver(std::vector<MessagePair> found, bool completed, bool startedByCall);

    MessageManager& owner;
    const std::unique_ptr<OTPParserProtocol> parser;
    const std::chrono::milliseconds checkInterval;
    std::optional<SyncThread::TickerId> ticker;
    // Requested when the manager goes: the sync under way ends between two rows or two parses.
    std::stop_source stop;
    // The incoming messages examined in this run: handed on for parsing, or unable to hold a code.
    // Touched only on the sync thread.
    std::unordered_set<std::string, GuidHash, std::equal_to<>> processedGuids;
    // Whether a sync has completed, the first of which is always handed to the manager; touched
    // only on the sync thread.
    bool anySyncCompleted = false;
    // A sync is parsing: it has not ended, and no other may start.
    std::atomic<bool> parsing = false;
    // Declared last, so that they are joined before anything above goes: the sync thread first,
    // which may hand a parse over.
    SyncThread parseThread;
    SyncThread syncThread;
};

// The filters are pure and independent of each other, so they run on the rows as they are read,
// cheapest first: a row that any of them drops is never copied out of the database nor given an id,
// and a text is segmented at most once in a run.
std::vector<Message> MessageManager::Private::findCandidatesAfterDate(MessagesDatabase::TimePoint date) {
    auto loaded = MessagesDatabase::loadMessagesAfterDate(
        date,
        [this](const MessagesDatabase::RowView& row) {
            if (row.fromMe() || processedGuids.contains(row.guid()))
                return false;
            if (isPlausibleText(row.text()))
                return true;
            // A message's text never changes once written, so one that cannot hold a code now never
            // will: remembered, it costs the next read a lookup rather than the segmentation of its
            // text. It never reaches the parser either way, and the count the reader logs is that
            // of every row it read, so nothing of this shows.
            processedGuids.emplace(row.guid());
            return false;
        },
        stop.get_token());

    std::vector<Message> candidates;
    for (auto& message : loaded) {
        // Recorded before any parse: a message the parser finds nothing in, or fails on, is never
        // offered to it again in this run. Recording it here also drops a second row with the
        // same GUID in this read (only a damaged database has one): the first row is kept.
        if (processedGuids.insert(message.guid).second)
            candidates.push_back(std::move(message));
    }
    return candidates;
}

std::vector<MessagePair> MessageManager::Private::parse(std::vector<Message>& candidates) {
    std::vector<MessagePair> found;
    for (auto& message : candidates) {
        // Nobody will receive the result any more. With the remote parser each message costs a
        // web request of up to a minute.
        if (stop.stop_requested())
            break;
        try {
            if (auto parsed = parser->parseMessage(message.text))
                found.emplace_back(std::move(message), std::move(*parsed));
        } catch (...) {
            // The parser has logged its own failure; the message simply yields no pair.
        }
    }
    return found;
}

void MessageManager::Private::runSync(MessagesDatabase::TimePoint windowStart, bool startedByCall) {
    if (parsing) {
        // The sync before is still under way: this one is dropped, as a tick is.
        if (startedByCall)
            deliver({}, false, true);
        return;
    }
    std::vector<Message> candidates;
    bool completed = false;
    try {
        candidates = findCandidatesAfterDate(windowStart);
        completed = true;
    } catch (const MessagesDatabase::Stopped&) {
        return;
    } catch (const std::exception& error) {
        appLogger().error("messageManager.syncMessages.error: %@", {LogArg::error(error.what())});
    } catch (...) {
        // Nothing but MessageManagerError is expected here; whatever it was, the monitor must be
        // free to sync again at the next tick.
        appLogger().error("messageManager.syncMessages.error: %@", {LogArg::error("unknown error")});
    }
    const bool firstCompleted = completed && !anySyncCompleted;
    anySyncCompleted = anySyncCompleted || completed;
    if (candidates.empty()) {
        if (startedByCall || firstCompleted)
            deliver({}, completed, startedByCall);
        return;
    }
    parsing = true;
    parseThread.start([this, candidates = std::move(candidates), firstCompleted, startedByCall]() mutable {
        auto found = parse(candidates);
        if (startedByCall || firstCompleted || !found.empty())
            deliver(std::move(found), true, startedByCall);
        // Handed over first, so that the next sync's end reaches the manager after this one's.
        parsing = false;
    });
}

void MessageManager::Private::deliver(std::vector<MessagePair> found, bool completed, bool startedByCall) {
    if (stop.stop_requested())
        return;
    // Delivered only while the manager lives: it joins the threads before it goes, and an event
    // still waiting for it then is discarded with it.
    QMetaObject::invokeMethod(
        &owner,
        [manager = &owner, found = std::move(found), completed, startedByCall]() mutable {
            manager->finishSync(std::move(found), completed, startedByCall);
        },
        Qt::QueuedConnection);
}

MessageManager::MessageManager(QObject* parent)
    : MessageManager(OTPParserFactory::createParser(settings::useAIForParsing.value()), checkTimeInterval,
                     parent) {}

MessageManager::MessageManager(std::unique_ptr<OTPParserProtocol> parser,
                               std::chrono::milliseconds checkInterval, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>(*this, std::move(parser), checkInterval)) {}

MessageManager::~MessageManager() {
    // The application quits without waiting for a remote parse (up to a minute) or a walk through
    // a huge backlog. And no sync may go on once main() has returned: the libraries it uses (ICU,
    // the TLS stack) clean up after main() and would pull the ground from under it.
    d->stop.request_stop();
    d->parser->cancelAll();
    d.reset();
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
    d->ticker = d->syncThread.startTicking(d->checkInterval, [self = d.get()] {
        appLogger().info("messageManager.syncMessages");
        self->runSync(windowStartNow(), false);
    });
}

void MessageManager::syncMessages() {
    appLogger().info("messageManager.syncMessages");
    const auto windowStart = windowStartNow();
    if (syncInProgress_)
        return;
    syncInProgress_ = true;
    d->syncThread.start([self = d.get(), windowStart] { self->runSync(windowStart, true); });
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
    write(QString::fromStdString(pair.second.code));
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
