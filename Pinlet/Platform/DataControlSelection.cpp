/*
 * Sets the Wayland selection through data-control on a connection of its own. setSelection() opens
 * it and asks for the globals; the listeners only record events, and settle(), run after each
 * dispatch, binds the device, offers waiting texts and reports. Each offered text gets a source
 * plus a sync whose answer counts as the compositor having taken it. Sources serve pastes through
 * PasteTransfer until cancelled. One timer fails whatever is outstanding, and the connection
 * closes once nothing is outstanding or served.
 */
#include "Platform/DataControlSelection.h"

#include "Platform/PasteTransfer.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <wayland-client.h>
#include <wlr-data-control-unstable-v1-client-protocol.h>

namespace pinlet {

namespace {

// The names applications ask for plain text by, UTF-8 throughout.
constexpr const char* textTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING",
                                     "TEXT"};

} // namespace

// Wayland's listeners: they touch no more than the objects their events concern, and leave what
// follows to settle(), once the dispatch is over.
struct DataControlListeners {
    static DataControlSelection& selection(void* data) { return *static_cast<DataControlSelection*>(data); }

    // Binds the first seat and the first data-control manager announced, each at version 1; later
    // ones are ignored.
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
        DataControlSelection& self = selection(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self.seat_) {
            self.seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 &&
                   !self.manager_) {
            self.manager_ = static_cast<zwlr_data_control_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
        }
    }
    // A seat or manager that goes away finishes the device, which says so.
    static void globalRemoved(void*, wl_registry*, uint32_t) {}

    // Asked right after the registry, this sync is answered only once every global has been
    // announced, so seat and manager are final from here on.
    static void globalsAnswered(void* data, wl_callback* callback, uint32_t) {
        DataControlSelection& self = selection(data);
        wl_callback_destroy(callback);
        self.globalsAnswer_ = nullptr;
        self.globalsKnown_ = true;
    }

    // The compositor answers in the order asked.
    static void confirmed(void* data, wl_callback* callback, uint32_t) {
        DataControlSelection& self = selection(data);
        wl_callback_destroy(callback);
        // The front is this callback, so popping it keeps the queue matched; the count lets
        // settle() emit copied() outside the dispatch.
        self.confirmations_.pop_front();
        ++self.confirmed_;
    }

    static void dataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        DataControlSelection& self = selection(data);
        if (self.offer_)
            zwlr_data_control_offer_v1_destroy(self.offer_);
        self.offer_ = offer;
    }
    // The offer stays alive up to here: the event names it.
    static void selectionChanged(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {
        DataControlSelection& self = selection(data);
        if (self.offer_)
            zwlr_data_control_offer_v1_destroy(self.offer_);
        self.offer_ = nullptr;
    }
    static void finished(void* data, zwlr_data_control_device_v1*) { selection(data).deviceFinished_ = true; }
    // Version 1 is bound: never sent.
    static void primarySelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}

    static void send(void* data, zwlr_data_control_source_v1* source, const char*, int32_t descriptor) {
        DataControlSelection& self = selection(data);
        // Every offered type gets the same UTF-8 bytes, so the requested type is ignored and the
        // descriptor goes to PasteTransfer with the source's text.
        PasteTransfer::start(descriptor, self.served(source)->text, &self);
    }
    static void cancelled(void* data, zwlr_data_control_source_v1* source) {
        DataControlSelection& self = selection(data);
        // The source is no longer the selection and gets no more paste requests, so it and its
        // text go; an empty served_ lets settle() close the connection.
        zwlr_data_control_source_v1_destroy(source);
        self.served_.erase(self.served(source));
    }

    static const wl_registry_listener registry;
    static const wl_callback_listener globalsAnswer;
    static const wl_callback_listener confirmation;
    static const zwlr_data_control_device_v1_listener device;
    static const zwlr_data_control_source_v1_listener source;
};

const wl_registry_listener DataControlListeners::registry{global, globalRemoved};
const wl_callback_listener DataControlListeners::globalsAnswer{globalsAnswered};
const wl_callback_listener DataControlListeners::confirmation{confirmed};
const zwlr_data_control_device_v1_listener DataControlListeners::device{dataOffer, selectionChanged, finished,
                                                                        primarySelection};
const zwlr_data_control_source_v1_listener DataControlListeners::source{send, cancelled};

DataControlSelection::DataControlSelection(std::chrono::milliseconds answerTimeout, QObject* parent)
    : QObject(parent) {
    // One time-out covers the whole wait: the globals and each outstanding confirmation.
    answerTimer_.setSingleShot(true);
    answerTimer_.setInterval(answerTimeout);
    connect(&answerTimer_, &QTimer::timeout, this,
            [this] { endWith(QStringLiteral("The Wayland compositor did not answer; nothing was copied")); });
    // Acting after the dispatch lets settle() emit signals and destroy objects outside
    // libwayland's callbacks.
    connect(&connection_, &WaylandConnection::dispatched, this, &DataControlSelection::settle);
    connect(&connection_, &WaylandConnection::broken, this,
            [this](const QString& reason) { endWith(reason + QStringLiteral("; nothing was copied")); });
}

DataControlSelection::~DataControlSelection() {
    disconnectFromCompositor();
}

void DataControlSelection::setSelection(const QByteArray& text) {
    // The first call, or the first after the connection closed, opens it and asks for the globals
    // plus a sync that marks their list complete.
    if (!connection_.isOpen()) {
        QString error;
        if (!connection_.open(&error)) {
            emit failed(error + QStringLiteral("; nothing was copied"));
            return;
        }
        wl_display* display = connection_.display();
        registry_ = wl_display_get_registry(display);
        wl_registry_add_listener(registry_, &DataControlListeners::registry, this);
        globalsAnswer_ = wl_display_sync(display);
        wl_callback_add_listener(globalsAnswer_, &DataControlListeners::globalsAnswer, this);
    }
    // Until the globals are known there is no device, so the text waits for settle().
    if (device_)
        offerAsSelection(text);
    else
        waiting_.append(text);
    // Restarted on every call, so the time-out counts from the latest request.
    answerTimer_.start();
    connection_.flush();
}

void DataControlSelection::offerAsSelection(const QByteArray& text) {
    auto* source = zwlr_data_control_manager_v1_create_data_source(manager_);
    zwlr_data_control_source_v1_add_listener(source, &DataControlListeners::source, this);
    for (const char* type : textTypes)
        zwlr_data_control_source_v1_offer(source, type);
    // The sync after set_selection is answered once the compositor has handled it, which counts as
    // the copy taken.
    zwlr_data_control_device_v1_set_selection(device_, source);
    served_.push_back({source, text});
    wl_callback* confirmation = wl_display_sync(connection_.display());
    wl_callback_add_listener(confirmation, &DataControlListeners::confirmation, this);
    confirmations_.push_back(confirmation);
}

// Two calls before the globals come: settle() creates the device and offers both texts, the
// compositor cancels the first source once the second replaces it, and after both sync answers
// copied() is emitted twice while the second text stays served.
void DataControlSelection::settle() {
    // Emitted first, so confirmations already counted are reported even if a later step ends the
    // connection.
    for (int confirmed = std::exchange(confirmed_, 0); confirmed > 0; --confirmed)
        emit copied();
    if (!connection_.isOpen())
        return;
    // The exchange clears each flag, so each note is acted on once.
    if (std::exchange(globalsKnown_, false)) {
        if (!manager_) {
            endWith(QStringLiteral(
                "The compositor offers no clipboard-manager protocol (data-control) that would take a copy "
                "without a click in Pinlet; nothing was copied"));
            return;
        }
        if (!seat_) {
            endWith(QStringLiteral("The compositor offers no seat to copy to; nothing was copied"));
            return;
        }
        device_ = zwlr_data_control_manager_v1_get_data_device(manager_, seat_);
        zwlr_data_control_device_v1_add_listener(device_, &DataControlListeners::device, this);
        for (const QByteArray& text : std::exchange(waiting_, {}))
            offerAsSelection(text);
        connection_.flush();
    }
    if (std::exchange(deviceFinished_, false)) {
        endWith(QStringLiteral("The compositor withdrew its clipboard-manager protocol; nothing was copied"));
        return;
    }
    // Still waiting for the globals or a confirmation: the timer keeps running.
    if (globalsAnswer_ || !confirmations_.empty())
        return;
    answerTimer_.stop();
    // Another client's copy took the selection over: nothing is left to serve.
    if (served_.empty())
        disconnectFromCompositor();
}

std::vector<DataControlSelection::Served>::iterator
DataControlSelection::served(zwlr_data_control_source_v1* source) {
    return std::find_if(served_.begin(), served_.end(),
                        [source](const Served& each) { return each.source == source; });
}

void DataControlSelection::endWith(const QString& reason) {
    // Counted before disconnectFromCompositor() clears both: texts waiting for the device plus
    // offers not yet confirmed, one failed() each.
    const qsizetype unanswered = waiting_.size() + qsizetype(confirmations_.size());
    disconnectFromCompositor();
    for (qsizetype i = 0; i < unanswered; ++i)
        emit failed(reason);
}

void DataControlSelection::disconnectFromCompositor() {
    // Every object made on the connection is destroyed before it closes, and all state is reset so
    // a later setSelection() starts afresh.
    answerTimer_.stop();
    if (globalsAnswer_)
        wl_callback_destroy(globalsAnswer_);
    for (wl_callback* confirmation : confirmations_)
        wl_callback_destroy(confirmation);
    for (const Served& each : served_)
        zwlr_data_control_source_v1_destroy(each.source);
    if (offer_)
        zwlr_data_control_offer_v1_destroy(offer_);
    if (device_)
        zwlr_data_control_device_v1_destroy(device_);
    if (manager_)
        zwlr_data_control_manager_v1_destroy(manager_);
    if (seat_)
        wl_seat_destroy(seat_);
    if (registry_)
        wl_registry_destroy(registry_);
    globalsAnswer_ = nullptr;
    confirmations_.clear();
    served_.clear();
    offer_ = nullptr;
    device_ = nullptr;
    manager_ = nullptr;
    seat_ = nullptr;
    registry_ = nullptr;
    waiting_.clear();
    globalsKnown_ = false;
    confirmed_ = 0;
    deviceFinished_ = false;
    connection_.close();
}

} // namespace pinlet
